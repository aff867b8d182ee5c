/* A shared library that exports one function and depends on nothing, so a
   symbol lookup through it finds nothing else. Used by loader-failure tests. */
int quimble_empty_library(void) { return 0; }
