/*
 * The fair floor (floor.h).  It reads the listing to its end (debugfs
 * reports no size), cuts the same fields under the same rules, draws every
 * alias the way the library does with the same seeding, keeps the aliases of
 * the pass unique (one bit per number a draw can give), and makes the same
 * parameter texts; it has no database read, no log, no list of its own and
 * no checks beyond what keeps it from crashing on the inputs the benchmark
 * gives it.
 */
#include "floor.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

/* Both table paths end in a dot, so an entry number or an alias can be appended directly. */
#define FLOOR_HOST "Device.USB.USBHosts.Host."
#define FLOOR_MOUNTED "Device.USB.X_QUERNA_COM_MountedDevice.MountedDevice."
#define FLOOR_MAX_ALIASES 8192

/* Shared by both refreshes and never reset, so the sequence of draws runs on from one pass to the
   next. */
static unsigned int g_unSeed;

/* The library's draw: reseeded from the last draw and the microseconds. */
static int floor_draw(void)
{
    struct timeval xNow;
    srand(g_unSeed);
    memset(&xNow, 0, sizeof(xNow));
    gettimeofday(&xNow, NULL);
    /* The first rand() only feeds the next seed; the second one makes the number. Both calls have
       to stay in this order to cost and behave as one draw. */
    g_unSeed = (unsigned int)rand() ^ (unsigned int)xNow.tv_usec;
    /* With glibc's RAND_MAX of 2147483647 the quotient is at most 1000225, which is the bound the
       bitmap below is sized for. A smaller divisor would index past aucTaken. */
    return (int)((double)rand() / 2147.0);
}

/* The numbers a pass drew: one bit per number a draw can give, and the list
 * of those set, so that the next pass clears only what this one set.  The
 * least a check of a draw can cost, whatever the pass's size. */
#define FLOOR_MAX_NUMBER 1000225
/* A bit is set in aucTaken only together with an append to aiSet, so the list covers each set bit
   and is enough to clear the map. */
struct floor_aliases {
    unsigned char aucTaken[FLOOR_MAX_NUMBER / 8 + 1];
    int aiSet[FLOOR_MAX_ALIASES];
    int iCount;
};

static int floor_isTaken(const struct floor_aliases *pxTaken, int iNumber)
{
    /* Number 13, for instance, is bit 5 of byte 1. */
    return (pxTaken->aucTaken[iNumber / 8] >> (iNumber % 8)) & 1;
}

static void floor_forget(struct floor_aliases *pxTaken)
{
    while (pxTaken->iCount > 0) {
        /* Zeroing the whole byte is enough: other numbers that share it belong to the same pass
           and are in the list too, so they are to be forgotten as well. */
        pxTaken->aucTaken[pxTaken->aiSet[--pxTaken->iCount] / 8] = 0;
    }
}

/* A number no earlier entry of the pass carries (64 draws at most). */
static int floor_alias(struct floor_aliases *pxTaken)
{
    int iNumber = 0;
    int iDraw;
    /* If all 64 draws hit taken numbers, the loop ends with the last one drawn and that number is
       used, which bounds the time spent on one alias. */
    for (iDraw = 0; iDraw < 64; ++iDraw) {
        iNumber = floor_draw();
        if (!floor_isTaken(pxTaken, iNumber)) {
            break;
        }
    }
    /* Once the list is full, a number is still returned but no longer recorded, so later draws are
       not compared with it. */
    if (pxTaken->iCount < FLOOR_MAX_ALIASES) {
        pxTaken->aucTaken[iNumber / 8] |= (unsigned char)(1u << (iNumber % 8));
        pxTaken->aiSet[pxTaken->iCount++] = iNumber;
    }
    return iNumber;
}

/* Text made without a format string: a piece, then a decimal number. */
static char *floor_put_text(char *pcAt, const char *pcText)
{
    const size_t unLen = strlen(pcText);
    memcpy(pcAt, pcText, unLen + 1);
    /* Points at the terminating NUL, not past it, so the next piece overwrites it and nested calls
       build one string. The caller must supply a large enough buffer, as nothing is checked here. */
    return pcAt + unLen;
}

static char *floor_put_number(char *pcAt, unsigned long ulValue)
{
    /* Room for the 20 digits of a 64-bit value and the NUL. */
    char sDigits[24];
    char *pcDigit = sDigits + sizeof(sDigits) - 1;
    *pcDigit = '\0';
    /* Digits are written backwards from the end of the buffer: 407 stores 7, then 0, then 4.
       Testing after the step makes 0 come out as "0" rather than as an empty text. */
    do {
        *--pcDigit = (char)('0' + ulValue % 10);
        ulValue /= 10;
    } while (ulValue != 0);
    return floor_put_text(pcAt, pcDigit);
}

static void floor_deletes(const char *pcTable, int iHeld, const struct floor_sink *pxSink)
{
    char sName[128];
    int iAt;
    for (iAt = 1; iAt <= iHeld; ++iAt) {
        /* For iAt 3 and the Host table this gives "Device.USB.USBHosts.Host.3."; numbering starts
           at 1, and an iHeld of 0 or less sends nothing. */
        floor_put_text(floor_put_number(floor_put_text(sName, pcTable), (unsigned long)iAt), ".");
        /* The name lives in a local buffer that the next round overwrites, so a sink that keeps it
           has to copy it. */
        pxSink->entry(pxSink->pvCtx, sName, 2);
    }
}

/* The whole file, NUL-terminated, in a buffer that grows until read() ends. */
static char *floor_read(const char *pcPath)
{
    size_t unSize = 16384, unGot = 0;
    /* The extra byte, kept at each growth too, is reserved for the NUL written after the loop. */
    char *pcBuffer = malloc(unSize + 1);
    const int iFd = open(pcPath, O_RDONLY);
    ssize_t nGot;
    /* Both the allocation and the open have been tried by now, so whichever succeeded is released
       here. */
    if (iFd < 0 || pcBuffer == NULL) {
        free(pcBuffer);
        if (iFd >= 0) {
            close(iFd);
        }
        return NULL;
    }
    while ((nGot = read(iFd, pcBuffer + unGot, unSize - unGot)) > 0) {
        unGot += (size_t)nGot;
        /* The buffer must grow as soon as it is full: the next read would otherwise ask for 0
           bytes, get 0 and pass for the end of the file. */
        if (unGot == unSize) {
            char *pcMore = realloc(pcBuffer, unSize * 4 + 1);
            if (pcMore == NULL) {
                /* The old block is still valid after a failed realloc, so what was read up to here
                   is returned. */
                break;
            }
            pcBuffer = pcMore;
            unSize *= 4;
        }
    }
    close(iFd);
    pcBuffer[unGot] = '\0';
    return pcBuffer;
}

/* The range from tab to carriage return also takes in newline, vertical tab and form feed; unlike
   isspace(), the test does not depend on the locale. */
static int floor_isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* Works in place and returns a pointer into the same text, so the result must not be freed and
   lives as long as the block. */
static char *floor_trim(char *pcText)
{
    char *pcLast;
    while (floor_isSpace(*pcText)) {
        ++pcText;
    }
    /* An all-blank text ends here as an empty string; going on would step back to before its
       start. */
    if (*pcText == '\0') {
        return pcText;
    }
    pcLast = pcText + strlen(pcText) - 1;
    while (pcLast > pcText && floor_isSpace(*pcLast)) {
        --pcLast;
    }
    pcLast[1] = '\0';
    return pcText;
}

/* Indexes both g_axFields and apcValue, so the order here and the order of the table's rows must
   change together. */
enum { F_PORT, F_VER, F_CLS, F_SUB, F_PROT, F_MAN, F_PROD, F_SERIAL, F_VENDOR, F_PRODID, F_COUNT };

/* A value runs from behind pcKey to the first pcEnd after it. "Cls=09(hub  ) Sub=00" gives "09"
   for the class, since its end mark is the bracket. The three descriptive texts end at the newline
   and keep their spaces. */
static const struct {
    const char *pcKey;
    const char *pcEnd;
    int bTrim;
} g_axFields[F_COUNT] = {
    {"Port=", "Cnt=", 1},  {"Ver=", "Cls=", 1},        {"Cls=", "(", 1},
    {"Sub=", "Prot", 1},   {"Prot=", "MxPS", 1},       {"Manufacturer=", "\n", 0},
    {"Product=", "\n", 0}, {"SerialNumber=", "\n", 0}, {"Vendor=", "ProdID", 1},
    {"ProdID=", "Rev", 1},
};

/* Cut to at most unMax characters, in place. */
static const char *floor_cut(char *pcValue, size_t unMax)
{
    /* NULL, meaning the field is absent, is passed through, so callers need no test of their own. */
    if (pcValue != NULL && strlen(pcValue) > unMax) {
        pcValue[unMax] = '\0';
    }
    return pcValue;
}

/* Turns a hexadecimal id into decimal text: "f0f0" becomes "61680". NULL comes back for a missing
   field, for text without a hex digit and for values above 65535, and floor_put() then leaves the
   parameter out. */
static const char *floor_hexId(const char *pcHex, char *pcOut, size_t unSize)
{
    char *pcEnd;
    unsigned long ulValue;
    if (pcHex == NULL) {
        return NULL;
    }
    ulValue = strtoul(pcHex, &pcEnd, 16);
    if (pcEnd == pcHex || ulValue >= 65536ul) {
        return NULL;
    }
    (void)unSize;
    /* The bound above keeps this to five digits and a NUL, which fits the 8-byte buffers of
       floor_device(). */
    floor_put_number(pcOut, ulValue);
    return pcOut;
}

static void floor_put(const struct floor_sink *pxSink, const char *pcName, int iId,
                      const char *pcValue)
{
    /* NULL drops the parameter, while an empty string is still sent. */
    if (pcValue != NULL) {
        pxSink->param(pxSink->pvCtx, pcName, iId, pcValue);
    }
}

/* Publishes one block. It cuts the block up in place, so the values point into it and stay usable
   until floor_usb() frees the buffer. */
static void floor_device(char *pcBlock, struct floor_aliases *pxTaken,
                         const struct floor_sink *pxSink)
{
    char *apcValue[F_COUNT];
    char sAlias[64], sDevice[128], sParent[128], sProdID[8], sVendor[8], sDriver[64];
    const char *pcVer, *pcProd, *pcMan, *pcSerial, *pcRate = "", *pcType, *pcPort;
    char *pcWalk;
    size_t unLen = 0;
    int iField;

    memset(apcValue, 0, sizeof(apcValue));
    sDriver[0] = '\0';
    if (strlen(pcBlock) >= 2) {
        /* All keys are located before anything is cut, because each cut writes a NUL at which a
           later strstr() from the start of the block would stop. */
        for (iField = 0; iField < F_COUNT; ++iField) {
            char *pcKey = strstr(pcBlock, g_axFields[iField].pcKey);
            apcValue[iField] = pcKey != NULL ? pcKey + strlen(g_axFields[iField].pcKey) : NULL;
        }
        /* Found before the cuts for the same reason; the walk below resumes from this position. */
        pcWalk = strstr(pcBlock, "Driver=");
        for (iField = 0; iField < F_COUNT; ++iField) {
            char *pcEnd;
            if (apcValue[iField] == NULL) {
                continue;
            }
            pcEnd = strstr(apcValue[iField], g_axFields[iField].pcEnd);
            /* Without its end mark a value is neither cut nor trimmed and runs on to the next NUL. */
            if (pcEnd != NULL) {
                *pcEnd = '\0';
                if (g_axFields[iField].bTrim) {
                    apcValue[iField] = floor_trim(apcValue[iField]);
                }
            }
        }
        /* Joins the driver names of the interfaces with slashes and skips "(none)": two interfaces
           bound to hub give "hub/hub", while usb-storage followed by "(none)" gives "usb-storage".
           Names beyond 63 characters in total are cut off. */
        while (pcWalk != NULL && *pcWalk != '\0' && (pcWalk = strstr(pcWalk, "Driver=")) != NULL) {
            char *pcName = pcWalk + 7;
            char *pcEol = strchr(pcName, '\n');
            /* The block's last line may have no newline, since floor_usb() replaced it with the
               NUL; the walk ends there. */
            if (pcEol != NULL) {
                *pcEol = '\0';
            }
            pcWalk = pcEol != NULL ? pcEol + 1 : NULL;
            if (strcmp(pcName, "(none)") != 0) {
                if (unLen > 0 && unLen + 1 < sizeof(sDriver)) {
                    sDriver[unLen++] = '/';
                }
                while (*pcName != '\0' && unLen + 1 < sizeof(sDriver)) {
                    sDriver[unLen++] = *pcName++;
                }
                sDriver[unLen] = '\0';
            }
        }
    }
    pcVer = floor_cut(apcValue[F_VER], 3);
    pcProd = floor_cut(apcValue[F_PROD], 63);
    pcMan = floor_cut(apcValue[F_MAN], 63);
    pcSerial = floor_cut(apcValue[F_SERIAL], 63);
    /* Works on the version already cut to three characters: "2.00" became "2.0" and gives "High".
       Any other form leaves the rate an empty string, which is still published. */
    if (pcVer != NULL && pcVer[1] == '.' && pcVer[0] >= '1' && pcVer[0] <= '3') {
        pcRate = pcVer[0] == '1' ? "Full" : pcVer[0] == '2' ? "High" : "Super";
    }
    /* Compares the whole joined text, so a device with two usb-storage interfaces gets
       "usb-storage/usb-storage" as its type, not "USB". */
    pcType = strcmp(sDriver, "usb-storage") == 0 ? "USB"
             : strcmp(sDriver, "usblp") == 0     ? "Printer"
                                                 : sDriver;
    pcPort = apcValue[F_PORT];
    /* Only the range is checked numerically; the text itself is published, so "01" stays "01". */
    if (pcPort != NULL && (strtol(pcPort, NULL, 10) < 0 || strtol(pcPort, NULL, 10) > 255)) {
        pcPort = NULL;
    }

    floor_put_number(floor_put_text(sAlias, "CPE-USB-Hosts-"), (unsigned long)floor_alias(pxTaken));
    /* An entry has to be started before its parameters, because the sink puts each parameter on
       the entry started last. */
    pxSink->entry(pxSink->pvCtx, FLOOR_HOST, 1);
    floor_put(pxSink, "Alias", 42, sAlias);
    floor_put(pxSink, "Enable", 43, "1");
    floor_put(pxSink, "Name", 44, pcProd);
    floor_put(pxSink, "USBVersion", 48, pcVer);
    /* A block without a version gets its Host entry but no Device sub-object. */
    if (pcVer == NULL) {
        return;
    }
    /* The sub-object is addressed through the alias, as in
       "Device.USB.USBHosts.Host.CPE-USB-Hosts-123.Device.", so it must be the same alias the Host
       entry was given. */
    floor_put_text(floor_put_text(floor_put_text(sDevice, FLOOR_HOST), sAlias), ".Device.");
    floor_put_text(floor_put_text(floor_put_text(sParent, FLOOR_HOST), sAlias), ".");
    pxSink->entry(pxSink->pvCtx, sDevice, 1);
    floor_put(pxSink, "USBVersion", 54, pcVer);
    floor_put(pxSink, "X_QUERNA_COM_IsWeb", 71, strcmp(sDriver, "hub") != 0 ? "1" : NULL);
    floor_put(pxSink, "X_QUERNA_COM_Type", 53, pcType);
    floor_put(pxSink, "Port", 64, pcPort);
    floor_put(pxSink, "Rate", 66, pcRate);
    floor_put(pxSink, "Parent", 67, sParent);
    floor_put(pxSink, "DeviceClass", 55, apcValue[F_CLS]);
    floor_put(pxSink, "DeviceSubClass", 56, apcValue[F_SUB]);
    floor_put(pxSink, "DeviceProtocol", 58, apcValue[F_PROT]);
    floor_put(pxSink, "ProductID", 59, floor_hexId(apcValue[F_PRODID], sProdID, sizeof(sProdID)));
    floor_put(pxSink, "VendorID", 60, floor_hexId(apcValue[F_VENDOR], sVendor, sizeof(sVendor)));
    floor_put(pxSink, "Manufacturer", 61, pcMan);
    floor_put(pxSink, "ProductClass", 62, pcMan);
    floor_put(pxSink, "SerialNumber", 63, pcSerial);
    floor_put(pxSink, "X_QUERNA_COM_Name", 52, pcProd);
}

static int floor_isBlank(const char *pcText)
{
    for (; *pcText != '\0'; ++pcText) {
        if (!floor_isSpace(*pcText)) {
            return 0;
        }
    }
    return 1;
}

int floor_usb(const char *pcListing, int iHeld, const struct floor_sink *pxSink)
{
    /* Static, so it starts zeroed, stays off the stack and carries the list of the last pass into
       floor_forget(). Two calls must therefore not overlap. */
    static struct floor_aliases xTaken;
    char *pcBuffer, *pcAt;
    floor_forget(&xTaken);
    /* The deletes go out before the file is opened, so the sink has received them even when -1 is
       returned. */
    floor_deletes(FLOOR_HOST, iHeld, pxSink);
    pcBuffer = floor_read(pcListing);
    if (pcBuffer == NULL) {
        return -1;
    }
    for (pcAt = pcBuffer; *pcAt != '\0';) {
        char *pcPair = strstr(pcAt, "\n\n");
        if (pcPair != NULL) {
            *pcPair = '\0';
        }
        if (!floor_isBlank(pcAt)) {
            floor_device(pcAt, &xTaken, pxSink);
        }
        if (pcPair == NULL) {
            break;
        }
        /* Moves on by one newline, not two, so the next piece starts with the second one. Longer
           runs of newlines, or a pair at the end of the file, then leave blank pieces, which are
           skipped. */
        pcAt = pcPair + 1;
    }
    free(pcBuffer);
    return 0;
}

int floor_storage(const char *pcReport, int iHeld, const struct floor_sink *pxSink)
{
    static struct floor_aliases xTaken;
    /* Each size is one more than the width given to fscanf, or larger, to leave room for the NUL;
       a width must not be raised alone. */
    char sLabel[21], sSerial[65], sName[101], sPath[101], sFs[32], sTotal[32], sUsed[32];
    char sFree[32], sPercent[32], sAlias[64];
    unsigned int unDisks, unParts, unDisk, unPart;
    FILE *pxFile;
    floor_forget(&xTaken);
    floor_deletes(FLOOR_MOUNTED, iHeld, pxSink);
    pxFile = fopen(pcReport, "r");
    if (pxFile == NULL) {
        return -1;
    }
    /* An empty or unreadable header counts as no disks, and the call still returns 0. */
    if (fscanf(pxFile, "%20s %u", sLabel, &unDisks) != 2) {
        unDisks = 0;
    }
    for (unDisk = 0; unDisk < unDisks; ++unDisk) {
        /* Labels are read but not compared, and sName is read just to get past it; sSerial is kept
           for each partition of the disk. */
        if (fscanf(pxFile, "%20s %64s %100[^=\n]", sLabel, sSerial, sName) != 3 ||
            fscanf(pxFile, "%20s %u", sLabel, &unParts) != 2) {
            break;
        }
        for (unPart = 0; unPart < unParts; ++unPart) {
            size_t unAt;
            long lPercent;
            if (fscanf(pxFile, "%20s %100s %20s %20s %20s %20s %20s", sLabel, sPath, sFs, sTotal,
                       sUsed, sFree, sPercent) != 7) {
                /* The break leaves only the inner loop. Moving the disk index to the end stops the
                   outer one too, as the reading position no longer matches the grammar. */
                unDisk = unDisks;
                break;
            }
            floor_put_number(floor_put_text(sAlias, "CPE-USB-X_QUERNA_COM_MountedDevice-"),
                             (unsigned long)floor_alias(&xTaken));
            pxSink->entry(pxSink->pvCtx, FLOOR_MOUNTED, 1);
            floor_put(pxSink, "Alias", 85, sAlias);
            floor_put(pxSink, "Enable", 84, "1");
            floor_put(pxSink, "MountPath", 86, sPath);
            floor_put(pxSink, "FileSystem", 87, sFs);
            floor_put(pxSink, "TotalSize", 88, sTotal);
            floor_put(pxSink, "UsedSpace", 89, sUsed);
            floor_put(pxSink, "FreeSpace", 90, sFree);
            /* Turns "14%" into "14". The first character is never touched, so the text cannot
               become empty here. */
            for (unAt = strlen(sPercent); unAt > 1; --unAt) {
                if (floor_isSpace(sPercent[unAt - 1]) || sPercent[unAt - 1] == '%') {
                    sPercent[unAt - 1] = '\0';
                }
            }
            /* Out-of-range values such as "101" are left out; otherwise the stripped text is sent,
               not the parsed number. */
            lPercent = strtol(sPercent, NULL, 10);
            floor_put(pxSink, "PercentageUsage", 92,
                      lPercent >= 0 && lPercent <= 100 ? sPercent : NULL);
            floor_put(pxSink, "SerialNumber", 91, sSerial);
        }
    }
    fclose(pxFile);
    return 0;
}
