// A host program for the tests of the host-program bridge: writes its argument vector, one
// entry a line, to the file "argv.out" in its working folder, copies its standard input to
// its standard output when its first argument is "--cat", and ends with the exit code given
// by an argument "--exit=N".
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    FILE* f = fopen("argv.out", "wb");
    if (!f) return 125;
    for (int i = 0; i < argc; i++)
        fprintf(f, "%s\n", argv[i]);
    fclose(f);
    int code = 0;
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "--exit=", 7) == 0) code = atoi(argv[i] + 7);
    if (argc > 1 && strcmp(argv[1], "--cat") == 0) {
        int c;
        while ((c = getchar()) != EOF)
            putchar(c);
    }
    return code;
}
