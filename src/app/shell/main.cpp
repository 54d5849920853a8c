// Kestrine's entry point: the entry dispatches the developer options or starts the windowed
// application, and ends the process itself.
#include "app/shell/Entry.h"

int main(int argc, char** argv)
{
    kestrine::Entry::main(argc, argv);
    return 0;
}
