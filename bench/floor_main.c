/*
 * The fair floor as a program, for callgrind (bench/run counts the one call
 * usbhosts_floor_run):
 *
 *   usbhosts-floor usb LISTING_FILE [HELD] | storage REPORT_FILE [HELD]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "floor.h"

/* Runs one refresh of the floor with a sink that only counts, then prints the totals. main checks
   the arguments and hands them to usbhosts_floor_run, whose callbacks raise the two static
   counters read afterwards. Parsing and printing stay outside that call and so out of its
   instruction count. */
static unsigned long g_unEntries;
static unsigned long g_unParams;

static void count_entry(void *pvCtx, const char *pcPath, int iOperation)
{
    (void)pvCtx;
    (void)pcPath;
    (void)iOperation;
    g_unEntries++;
}

static void count_param(void *pvCtx, const char *pcName, int iId, const char *pcValue)
{
    (void)pvCtx;
    (void)pcName;
    (void)iId;
    (void)pcValue;
    g_unParams++;
}

/* The one call counted. */
__attribute__((noinline)) int usbhosts_floor_run(int bStorage, const char *pcPath, int iHeld);
/* Kept out of line so that the call exists under this name for the profiler to find; renaming it
   breaks the count in bench/run. */
__attribute__((noinline)) int usbhosts_floor_run(int bStorage, const char *pcPath, int iHeld)
{
    const struct floor_sink xSink = {count_entry, count_param, NULL};
    return bStorage ? floor_storage(pcPath, iHeld, &xSink) : floor_usb(pcPath, iHeld, &xSink);
}

static int floor_warm(int bStorage, const char *pcPath)
{
    const struct floor_sink xSink = {count_entry, count_param, NULL};
    return bStorage ? floor_storage(pcPath, 0, &xSink) : floor_usb(pcPath, 0, &xSink);
}

int main(int argc, char **argv)
{
    int bStorage;
    if ((argc != 3 && argc != 4) ||
        (strcmp(argv[1], "usb") != 0 && strcmp(argv[1], "storage") != 0)) {
        fprintf(stderr, "usage: %s usb LISTING_FILE [HELD] | storage REPORT_FILE [HELD]\n",
                argv[0]);
        return 2;
    }
    bStorage = strcmp(argv[1], "storage") == 0;
    /* One run outside the count first: the library is measured in a process
     * whose C library has already set up its heap, stdio and generator, so
     * the floor is too. */
    if (floor_warm(bStorage, argv[2]) != 0) {
        fprintf(stderr, "floor: cannot read %s\n", argv[2]);
        return 1;
    }
    g_unEntries = g_unParams = 0;
    if (usbhosts_floor_run(bStorage, argv[2], argc == 4 ? atoi(argv[3]) : 0) != 0) {
        fprintf(stderr, "floor: cannot read %s\n", argv[2]);
        return 1;
    }
    printf("%lu entries, %lu parameters\n", g_unEntries, g_unParams);
    return 0;
}
