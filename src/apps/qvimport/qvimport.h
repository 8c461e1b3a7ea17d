// qvimport: loads a data file into a table, or converts it into a local NRB
// file, through the import/export library. The program is a thin main over
// this library.
#pragma once

int qvimport_main(int argc, char **argv);
