// Included last by every source file of the core (after all its other
// includes): from here on, the host's own calls do not compile. The core
// reaches the host only through the platform's interface (display, console,
// keyboard, DOS files and processes, text files); formatting into a buffer
// (snprintf) and the rest of the standard library that touches no host stay.
#pragma once

// Files and streams of the host. The C library names its streams with macros:
// those go first, so that the names themselves can be poisoned.
#undef stdin
#undef stdout
#undef stderr
#pragma GCC poison fopen freopen fclose fflush fread fwrite fseek ftell rewind fgetc fgets fputc fputs
#pragma GCC poison getc getchar gets putc putchar puts printf fprintf vprintf vfprintf scanf fscanf vscanf
#pragma GCC poison perror remove rename tmpfile tmpnam stdin stdout stderr
// The process and its environment.
#pragma GCC poison getenv setenv unsetenv putenv system exit _Exit quick_exit atexit at_quick_exit
#pragma GCC poison fork vfork execv execve execvp execl execlp popen pclose kill signal raise
// Time and the clock.
#pragma GCC poison time clock difftime mktime localtime gmtime asctime ctime strftime sleep usleep nanosleep
// The C heap: the core allocates with new (nothrow where it may fail).
#pragma GCC poison malloc calloc realloc free aligned_alloc
// POSIX files and folders.
#pragma GCC poison open close read write lseek unlink mkdir rmdir chdir getcwd opendir readdir closedir stat
