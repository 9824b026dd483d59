/*
 * The fair floor: the least a program can do to publish exactly the entries
 * and parameters that one refresh of the library publishes, as the
 * yardstick its instruction counts are held against (bench/run), and checked
 * against the library's own output (tests/library/floor_test.cpp).
 */
#ifndef USBHOSTS_BENCH_FLOOR_H
#define USBHOSTS_BENCH_FLOOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Where the floor's entries go.  The benchmark counts them; the test keeps
 * them.  entry() starts an entry (operation 1 add, 2 delete); param() puts
 * a parameter on the entry started last. */
struct floor_sink {
    void (*entry)(void *pvCtx, const char *pcPath, int iOperation);
    void (*param)(void *pvCtx, const char *pcName, int iId, const char *pcValue);
    void *pvCtx;
};

/* One USB refresh: iHeld delete entries, then a Host entry and its Device
 * sub-object per device block of the listing file.  0, or -1 when the file
 * cannot be read. */
int floor_usb(const char *pcListing, int iHeld, const struct floor_sink *pxSink);

/* One storage refresh: iHeld delete entries, then a MountedDevice entry per
 * partition of the status report file.  0, or -1 when it cannot be read. */
int floor_storage(const char *pcReport, int iHeld, const struct floor_sink *pxSink);

#ifdef __cplusplus
}
#endif

#endif
