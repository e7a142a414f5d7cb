// wtuvrakx: the console program.
#include "frontend/frontend.h"

int main(int argc, char** argv) { Main(argc, argv); }
