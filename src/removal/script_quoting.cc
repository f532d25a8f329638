#include "removal/script_quoting.h"

#include <cctype>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// How the words of one line are read: the program's name by its own rule
// (backslashes literal, a leading quote up to the next one), the arguments
// by the argument rule, and after cmd's /c or /k by cmd, which takes quotes
// as quotes and expands `%' and `!' even inside them.
enum class WordRule { Program, Argument, Interpreter };

// One word of a command line as the splitter sees it: [begin, end).
struct Word {
  size_t begin;
  size_t end;
  bool hasQuote;
  WordRule rule;
};

// The end of the argument that starts at i, by the argument rule: 2n
// backslashes before a quote toggle quoting, 2n+1 make it literal, and a
// doubled quote inside quotes is one quote.
size_t ArgumentEnd(const std::string& s, size_t i) {
  bool quoted = false;
  while (i < s.size() && (quoted || !IsBlank(s[i]))) {
    size_t slashes = 0;
    while (i < s.size() && s[i] == '\\') ++slashes, ++i;
    if (i >= s.size() || s[i] != '"') {
      if (slashes == 0) ++i;
      continue;
    }
    if (slashes % 2 == 0) {
      if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
        ++i;
      } else {
        quoted = !quoted;
      }
    }
    ++i;
  }
  return i;
}

// The name a program word gives, lower case, without quotes or directory.
std::string BaseNameOf(const std::string& word) {
  std::string name;
  for (char c : word)
    if (c != '"') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool IsInterpreterSwitch(const std::string& word) {
  return word.size() == 2 && word[0] == '/' && (std::tolower(word[1]) == 'c' || std::tolower(word[1]) == 'k');
}

// The words of s; those after cmd's /c or /k follow cmd's rule.
std::vector<Word> WordsOf(const std::string& s) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i == s.size()) return words;
  size_t end = ProgramNameEnd(s);
  words.push_back({i, end, s.find('"', i) < end, WordRule::Program});
  std::string program = BaseNameOf(s.substr(i, end - i));
  bool interpreter = program == "cmd" || program == "cmd.exe";
  bool afterSwitch = false;
  for (i = end;;) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) return words;
    size_t begin = i;
    i = ArgumentEnd(s, i);
    WordRule rule = afterSwitch ? WordRule::Interpreter : WordRule::Argument;
    words.push_back({begin, i, s.find('"', begin) < i, rule});
    if (interpreter && IsInterpreterSwitch(s.substr(begin, i - begin))) afterSwitch = true;
  }
}

// text for the argument rule inside quotes: a quote escaped, the
// backslashes before it doubled, and trailing backslashes doubled when a
// quote follows (closed).
std::string EscapedForQuotes(const std::string& text, bool closed) {
  std::string out;
  size_t slashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(closed ? 2 * slashes : slashes, '\\');
  return out;
}

// Why text can't stand in a word of rule, or empty.
std::string UnfitFor(const std::string& text, WordRule rule) {
  if (rule == WordRule::Program && text.find('"') != std::string::npos)
    return "a program's name can't hold a quote";
  if (rule == WordRule::Interpreter && text.find_first_of("\"%!") != std::string::npos)
    return "cmd would read its `\"', `%' or `!'";
  return std::string();
}

// The token that starts at s[i], or null.
const ScriptToken* TokenAt(const std::string& s, size_t i, const std::vector<ScriptToken>& tokens) {
  for (const ScriptToken& token : tokens)
    if (!token.first.empty() && s.compare(i, token.first.size(), token.first) == 0) return &token;
  return nullptr;
}

// The whole word with its tokens' texts in, quoted as one: for a word that
// holds no quote of its own.
bool QuoteWholeWord(const std::string& s, const Word& word, const std::vector<ScriptToken>& tokens,
                    std::string* out, std::string* problem) {
  std::string content;
  for (size_t i = word.begin; i < word.end;) {
    const ScriptToken* token = TokenAt(s, i, tokens);
    if (!token) {
      content.push_back(s[i++]);
      continue;
    }
    *problem = UnfitFor(token->second, word.rule);
    if (!problem->empty()) return false;
    content += token->second;
    i += token->first.size();
  }
  bool escaped = word.rule == WordRule::Argument;
  *out += "\"" + (escaped ? EscapedForQuotes(content, true) : content) + "\"";
  return true;
}

// The text of a token met inside a word that has quotes of its own, for the
// quoting in force there.
bool TokenInQuotedWord(const std::string& text, const Word& word, bool quoted, bool quoteFollows,
                       std::string* out, std::string* problem) {
  *problem = UnfitFor(text, word.rule);
  if (problem->empty() && word.rule == WordRule::Program && !quoted)
    *problem = "a program's name is quoted from its start or not at all";
  if (!problem->empty()) return false;
  if (word.rule != WordRule::Argument) {
    *out += quoted ? text : "\"" + text + "\"";
  } else {
    *out += quoted ? EscapedForQuotes(text, quoteFollows)
                   : "\"" + EscapedForQuotes(text, true) + "\"";
  }
  return true;
}

// A word that has quotes of its own, its tokens put in for the quoting in
// force where each stands.
bool QuoteWithinWord(const std::string& s, const Word& word,
                     const std::vector<ScriptToken>& tokens, std::string* out,
                     std::string* problem) {
  bool quoted = false;
  for (size_t i = word.begin; i < word.end;) {
    if (const ScriptToken* token = TokenAt(s, i, tokens)) {
      size_t next = s.find_first_not_of('\\', i + token->first.size());
      bool quoteFollows = next < s.size() && s[next] == '"';
      if (!TokenInQuotedWord(token->second, word, quoted, quoteFollows, out, problem)) return false;
      i += token->first.size();
      continue;
    }
    size_t slashes = 0;
    while (i < word.end && s[i] == '\\') out->push_back(s[i++]), ++slashes;
    if (i >= word.end || s[i] != '"') {
      if (slashes == 0) out->push_back(s[i++]);
      continue;
    }
    bool literal = word.rule == WordRule::Argument && slashes % 2 == 1;
    bool doubled = word.rule == WordRule::Argument && quoted && i + 1 < word.end && s[i + 1] == '"';
    if (doubled) out->push_back(s[i++]);
    if (!literal && !doubled) quoted = !quoted;
    out->push_back(s[i++]);
  }
  return true;
}

bool HasToken(const std::string& s, const Word& word, const std::vector<ScriptToken>& tokens) {
  for (size_t i = word.begin; i < word.end; ++i)
    if (TokenAt(s, i, tokens)) return true;
  return false;
}

}  // namespace

size_t ProgramNameEnd(const std::string& command) {
  size_t i = 0;
  while (i < command.size() && IsBlank(command[i])) ++i;
  if (i < command.size() && command[i] == '"') {
    size_t close = command.find('"', i + 1);
    return close == std::string::npos ? command.size() : close + 1;
  }
  while (i < command.size() && !IsBlank(command[i])) ++i;
  return i;
}

bool QuoteTokens(const std::string& command, const std::vector<ScriptToken>& tokens,
                 std::string* line, std::string* problem) {
  line->clear();
  problem->clear();
  size_t copied = 0;
  size_t interpreterFrom = std::string::npos;
  bool interpreterQuoted = false;
  for (const Word& word : WordsOf(command)) {
    line->append(command, copied, word.begin - copied);
    copied = word.end;
    if (word.rule == WordRule::Interpreter && interpreterFrom == std::string::npos)
      interpreterFrom = line->size();
    if (!HasToken(command, word, tokens)) {
      line->append(command, word.begin, word.end - word.begin);
      continue;
    }
    interpreterQuoted |= word.rule == WordRule::Interpreter;
    bool quoted = word.hasQuote ? QuoteWithinWord(command, word, tokens, line, problem)
                                : QuoteWholeWord(command, word, tokens, line, problem);
    if (!quoted) return false;
  }
  line->append(command, copied, std::string::npos);
  // cmd takes away the first and the last quote of what follows /c unless
  // the two are its only ones: one more pair around it all keeps the rest
  // as written.
  if (interpreterQuoted) {
    size_t last = line->find_last_not_of(" \t");
    line->insert(last + 1, "\"");
    line->insert(interpreterFrom, "\"");
  }
  return true;
}
