// The application reads no command line and no variable of its own.
#include "startup.h"

int main() { kivo::start(kivo::desktop::Options{}); }
