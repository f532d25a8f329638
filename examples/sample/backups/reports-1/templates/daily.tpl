Daily report for {date}: {count} events
