// The program from its first instruction to its exit code.
#pragma once

// 0 after a normal run or the usage text, 1 without a console.
int program_main(int argc, const char *const *argv);
