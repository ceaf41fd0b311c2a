// The application reads no command line and no variable of its own.
#include "desktop/startup.h"

int main() { kivo::desktop::start(kivo::desktop::Options{}); }
