/* A library that a test module loads from its own folder (through $ORIGIN):
 * some code and a table large enough to span several pages, so that a copy
 * cut short leaves part of what the loader maps beyond the end of the file. */
const int lumeter_probe_dependency_table[16384] = {42};

int lumeter_probe_dependency(void) { return lumeter_probe_dependency_table[0]; }
