#pragma once

// The revision number that the banner shows and that names moved-aside files.
constexpr int QUORVEL_REVISION = 6230000;
