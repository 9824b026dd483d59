/*
 * The smallest host for libusbhosts.so: what a configuration daemon provides
 * and how it talks to the library.  It loads the library, reads _sl_id,
 * serves an INIT and a USB notification (NOTIFY 142 with a "Product"
 * parameter, as when a memory stick is plugged in), and prints the entries
 * the library appends to the response list, which a daemon would then apply
 * to its database.  Its database is empty, so there is nothing to delete.
 *
 * Build: cc -rdynamic -I<prefix>/include host.c -ldl   (-rdynamic: the
 * library takes help_* and scapi_spawn from the program that loads it)
 * usage: host [LIBRARY]          default: /usr/lib/libusbhosts.so
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "usbhosts/usbhosts.h"

#define NODE(type, link) ((type *)((char *)(link) - offsetof(type, xLink)))

static void listInit(SlListLink *pxHead) { pxHead->pxNext = pxHead->pxPrev = pxHead; }

static void listAppend(SlListLink *pxHead, SlListLink *pxLink)
{
    pxLink->pxNext = pxHead;
    pxLink->pxPrev = pxHead->pxPrev;
    pxHead->pxPrev->pxNext = pxLink;
    pxHead->pxPrev = pxLink;
}

static void copyText(char *pcDest, size_t nSize, const char *pcSrc)
{
    snprintf(pcDest, nSize, "%s", pcSrc != NULL ? pcSrc : "");
}

/* --- the calls the library takes from its host ------------------------- */

void *help_calloc(size_t nmemb, size_t size, const char *pcFile, int iLine)
{
    (void)pcFile;
    (void)iLine;
    return calloc(nmemb, size);
}

ObjList *help_addObjList(ObjList *pxList, const char *pcName, uint16_t unServiceId,
                         int32_t iReserved, uint32_t unOperation, int32_t iReserved2)
{
    (void)unServiceId;
    (void)iReserved;
    (void)iReserved2;
    ObjList *pxObj = calloc(1, sizeof(*pxObj));
    if (pxList == NULL || pxObj == NULL) {
        free(pxObj);
        return NULL;
    }
    copyText(pxObj->acName, sizeof(pxObj->acName), pcName);
    /* A real daemon keeps the operation in host-defined bytes of its own. */
    pxObj->aucHost1[0] = (uint8_t)unOperation;
    listInit(&pxObj->xParamList);
    listAppend(&pxList->xLink, &pxObj->xLink);
    return pxObj;
}

ParamList *help_addParamList(ObjList *pxObj, const char *pcName, int32_t iReserved,
                             const char *pcValue, int32_t iReserved2)
{
    (void)iReserved;
    (void)iReserved2;
    ParamList *pxParam = calloc(1, sizeof(*pxParam));
    if (pxObj == NULL || pxParam == NULL) {
        free(pxParam);
        return NULL;
    }
    copyText(pxParam->acName, sizeof(pxParam->acName), pcName);
    copyText(pxParam->acValue, sizeof(pxParam->acValue), pcValue);
    listAppend(&pxObj->xParamList, &pxParam->xLink);
    return pxParam;
}

/* The library quotes what it passes; a daemon runs it with the shell. */
int scapi_spawn(const char *pcCommand, int32_t iWait, int32_t *piTimeout)
{
    (void)iWait;
    (void)piTimeout;
    printf("spawn: %s\n", pcCommand);
    return system(pcCommand);
}

/* Optional: without it the library leaves its temporary lists to the host. */
void help_freeObjList(ObjList *pxList)
{
    if (pxList == NULL) {
        return;
    }
    SlListLink *pxLink = pxList->xLink.pxNext;
    while (pxLink != &pxList->xLink) {
        ObjList *pxObj = NODE(ObjList, pxLink);
        pxLink = pxLink->pxNext;
        SlListLink *pxParamLink = pxObj->xParamList.pxNext;
        while (pxParamLink != &pxObj->xParamList) {
            ParamList *pxParam = NODE(ParamList, pxParamLink);
            pxParamLink = pxParamLink->pxNext;
            free(pxParam);
        }
        free(pxObj);
    }
    free(pxList);
}

/* --- the callback table ---------------------------------------------- */

/* Level 6 (INFO and more severe), console: level * 10 + sink mask. */
static uint32_t getLogSettings(uint16_t unServiceId)
{
    (void)unServiceId;
    return 6 * 10 + 2;
}

/* The database: empty here, so a refresh has no instance to delete. */
static int32_t getFromDb(ObjList *pxList, void *pvScratch, const char *pcPath, int32_t iMode,
                         int32_t iFlags)
{
    (void)pxList;
    (void)pvScratch;
    (void)pcPath;
    (void)iMode;
    (void)iFlags;
    return 0;
}

/* --- serving requests ------------------------------------------------ */

static void printResponse(const ObjList *pxList)
{
    if (pxList == NULL) {
        printf("  (no response list)\n");
        return;
    }
    for (const SlListLink *pxLink = pxList->xLink.pxNext; pxLink != &pxList->xLink;
         pxLink = pxLink->pxNext) {
        const ObjList *pxObj = NODE(ObjList, pxLink);
        printf("  %s %s (object %d)\n", pxObj->aucHost1[0] == OBJ_OP_DELETE ? "delete" : "add",
               pxObj->acName, pxObj->nObjId);
        for (const SlListLink *pxParamLink = pxObj->xParamList.pxNext;
             pxParamLink != &pxObj->xParamList; pxParamLink = pxParamLink->pxNext) {
            const ParamList *pxParam = NODE(ParamList, pxParamLink);
            printf("    %s = \"%s\" (%d)\n", pxParam->acName, pxParam->acValue, pxParam->nParamId);
        }
    }
}

int main(int argc, char **argv)
{
    const char *pcLibrary = argc > 1 ? argv[1] : "/usr/lib/libusbhosts.so";
    void *pvLib = dlopen(pcLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (pvLib == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    const SlId *pxId = dlsym(pvLib, "_sl_id");
    int32_t (*pfnHandler)(SlToCall *, SlData *) =
        (int32_t(*)(SlToCall *, SlData *))dlsym(pvLib, "sl_usb_hosts_handler");
    if (pxId == NULL || pfnHandler == NULL) {
        fprintf(stderr, "host: %s is not a service library\n", pcLibrary);
        dlclose(pvLib);
        return 1;
    }

    printf("service %s\n", pxId->pcName);
    for (uint32_t i = 0; i < pxId->unSupportedCount; i++) {
        printf("  serves %s\n", pxId->ppcSupported[i]);
    }
    for (uint32_t i = 0; i < pxId->unNotifyCount; i++) {
        printf("  wants notification %u\n", (unsigned)pxId->punNotify[i]);
    }

    SlToCall xTable;
    memset(&xTable, 0, sizeof(xTable));
    xTable.pfnGetLogSettings = getLogSettings;
    xTable.pfnGetFromDb = getFromDb;

    SlData xInit;
    memset(&xInit, 0, sizeof(xInit));
    xInit.iOps = SL_OP_INIT;
    printf("INIT: %d\n", (int)pfnHandler(&xTable, &xInit));

    static ParamList xParams;
    static ParamList xProduct;
    listInit(&xParams.xLink);
    copyText(xProduct.acName, sizeof(xProduct.acName), "Product");
    copyText(xProduct.acValue, sizeof(xProduct.acValue), "USB Flash Disk");
    listAppend(&xParams.xLink, &xProduct.xLink);
    SlData xNotify;
    memset(&xNotify, 0, sizeof(xNotify));
    xNotify.iOps = SL_OP_NOTIFY;
    xNotify.unNotifyId = SL_NOTIFY_USB_ADD_REMOVE;
    xNotify.pxNotifyParams = &xParams;
    int32_t iResult = pfnHandler(&xTable, &xNotify);
    printf("NOTIFY %u: %d\n", (unsigned)xNotify.unNotifyId, (int)iResult);
    printResponse(xNotify.pxObjList);
    help_freeObjList(xNotify.pxObjList);

    dlclose(pvLib);
    return 0;
}
