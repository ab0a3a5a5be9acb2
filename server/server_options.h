/* server_options: the score server's command line and where it keeps its database when
   none is named. */
#ifndef SNOWHOLD_SERVER_SERVER_OPTIONS_H
#define SNOWHOLD_SERVER_SERVER_OPTIONS_H

#include <string>

typedef struct SERVER_OPTIONS {
   std::string host;     /* --listen HOST:PORT, 127.0.0.1:8080 by default */
   int port;
   std::string database; /* --database PATH or postgresql://...; "" for the default */
   int workers;          /* --workers N: verifying processes, by default one per core */
   int queue;            /* --queue N: submissions that may wait for a worker */
   int cpu_seconds;      /* --cpu-seconds N: processor time a replay may take */
   int rate;             /* --rate N: submissions a minute per client address, 0 no limit */
   int threads;          /* --threads N: connections served at once */
   int timeout_seconds;  /* --timeout N: each read and write on a connection */
   int help, version;
   int verify_worker;    /* --verify-worker: the process is one of the server's workers */
} SERVER_OPTIONS;

/* Reads argv[1..]. FALSE with one line in *why for a usage error (status 2). */
int parse_server_options(int argc, char **argv, SERVER_OPTIONS *o, std::string *why);

/* The text of --help. */
std::string server_help_text(void);

/* The folder the server keeps its state in: $STATE_DIRECTORY (the first, when systemd gives
   several), else $XDG_STATE_HOME/snowhold-scores, else ~/.local/state/snowhold-scores; ""
   when no home is known. */
std::string server_state_dir(void);

#endif
