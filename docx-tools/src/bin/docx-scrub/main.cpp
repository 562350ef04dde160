/*
 * Exits with scrub_main's result: 0 once the rewritten package is on standard output, otherwise 1.
 */
#include "scrub.h"

int main(int argc, char** argv) { return docx::scrub_main(argc, argv); }
