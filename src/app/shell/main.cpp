// Kestrine's entry point. The windowed application and the self-check options come with
// the application shell; until then the program explains how it is started and exits.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("usage: kestrine [option]  (the recorder window and the self-check options are not built yet)\n");
    return 0;
}
