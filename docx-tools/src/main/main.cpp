/*
 * Hands the arguments to docx::text_main and exits with the status it returns.
 */
#include "text_main.h"

int main(int argc, char** argv) { return docx::text_main(argc, argv); }
