// Included last by every source file of the core (after all its other
// includes): from here on, the host's own calls do not compile. The core
// reaches the host only through the platform's interface (display, console,
// keyboard, DOS files and processes, text files); formatting into a buffer
// (snprintf) and the rest of the standard library that touches no host stay.
// The C++ and POSIX headers whose facilities reach the host (streams, files,
// clocks, threads, signals) do not even compile in the core: its targets find
// refusing stand-ins of them first (TOV_CORE_REFUSED_HEADERS in CMakeLists.txt).
// What remains reachable through the allowed headers is poisoned here.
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
// The POSIX and GNU names that the same C headers declare as well (g++ defines
// _GNU_SOURCE), and those the C++ library's own headers bring in (<iterator>
// reaches <pthread.h>, <time.h>, <sched.h>, <locale.h> and <wchar.h>).
// Descriptors, streams and their buffers:
#pragma GCC poison dprintf vdprintf fdopen fileno fileno_unlocked fmemopen open_memstream fopencookie
#pragma GCC poison fcloseall
#pragma GCC poison fopen64 freopen64 tmpfile64 tempnam tmpnam_r ctermid cuserid getline getdelim getw putw
#pragma GCC poison setbuf setbuffer setlinebuf setvbuf fgetpos fsetpos fgetpos64 fsetpos64 fseeko ftello
#pragma GCC poison fseeko64 ftello64 clearerr feof ferror ungetc vfscanf flockfile ftrylockfile funlockfile
#pragma GCC poison getc_unlocked getchar_unlocked putc_unlocked putchar_unlocked fgetc_unlocked fputc_unlocked
#pragma GCC poison fgets_unlocked fputs_unlocked fread_unlocked fwrite_unlocked fflush_unlocked
#pragma GCC poison clearerr_unlocked feof_unlocked ferror_unlocked renameat renameat2 select pselect
#pragma GCC poison fgetwc fgetws fputwc fputws getwc getwchar putwc putwchar ungetwc fwide wprintf fwprintf
#pragma GCC poison vwprintf vfwprintf wscanf fwscanf vwscanf vfwscanf open_wmemstream
// Temporary files, host paths, terminals, the environment and the process's end:
#pragma GCC poison mkstemp mkstemp64 mkstemps mkstemps64 mkostemp mkostemp64 mkostemps mkostemps64
#pragma GCC poison mkdtemp mktemp
#pragma GCC poison realpath canonicalize_file_name posix_openpt getpt grantpt unlockpt ptsname ptsname_r
#pragma GCC poison secure_getenv clearenv getloadavg abort on_exit
// The C heap behind other names, and the host's entropy:
#pragma GCC poison strdup strndup wcsdup asprintf vasprintf obstack_printf obstack_vprintf posix_memalign
#pragma GCC poison valloc reallocarray arc4random arc4random_buf arc4random_uniform
// Clocks, timers and the time zone:
#pragma GCC poison clock_gettime clock_getres clock_settime clock_nanosleep clock_getcpuclockid clock_adjtime
#pragma GCC poison timer_create timer_delete timer_settime timer_gettime timer_getoverrun timespec_get
#pragma GCC poison localtime_r gmtime_r ctime_r asctime_r tzset timegm timelocal getdate getdate_r strptime
#pragma GCC poison strftime_l wcsftime
// Threads, the scheduler and the process's locale:
#pragma GCC poison pthread_create pthread_join pthread_detach pthread_exit pthread_cancel pthread_atfork
#pragma GCC poison pthread_once pthread_self pthread_key_create pthread_setspecific pthread_getspecific
#pragma GCC poison pthread_mutex_init pthread_mutex_lock pthread_mutex_trylock pthread_mutex_unlock
#pragma GCC poison pthread_cond_init pthread_cond_wait pthread_cond_timedwait pthread_cond_signal
#pragma GCC poison pthread_cond_broadcast pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_spin_lock
#pragma GCC poison pthread_barrier_wait pthread_setname_np pthread_setaffinity_np
#pragma GCC poison sched_yield sched_setaffinity sched_getaffinity sched_setscheduler sched_setparam
#pragma GCC poison clone unshare setns getcpu sched_getcpu
#pragma GCC poison setlocale newlocale uselocale duplocale freelocale localeconv
