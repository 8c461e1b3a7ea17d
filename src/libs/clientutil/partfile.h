// The file a replacing export writes before it takes the target's place:
// ".<name>.part" beside the target. Its name is fixed, so that a run after
// one that was killed outright finds the stale file and removes it; and the
// files of a run are kept in a list that a command-line tool removes when
// the process is ended by a signal or exits before they were renamed.
#pragma once

#include <sys/types.h>

#include <string>

// ".<name>.part" in the target's folder.
std::string part_file_path(const std::string &target);

// Creates the part file (a stale one is removed first; a symbolic link is
// never followed) with the given permissions, less the umask, and keeps its
// name in the list. The descriptor, or -1 with errno.
int part_file_create(const std::string &path, mode_t mode);

// The part file has been renamed or removed: out of the list.
void part_file_forget(const std::string &path);

// For command-line tools, once at start-up: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT remove the listed files before they end the process as they
// would have, and so does exit.
void part_file_remove_on_exit(void);
