/*
 * Checks that exactly one argument was given; anything else prints the usage and returns 2.
 */
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <socket path>\n", argc > 0 ? argv[0] : "TarnvikCore");
        return 2;
    }
    return 0;
}
