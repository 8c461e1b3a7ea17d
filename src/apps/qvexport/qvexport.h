// qvexport: writes a table or query to a file, or converts a local NRB
// file, through the import/export library. The program is a thin main over
// this library.
#pragma once

int qvexport_main(int argc, char **argv);
