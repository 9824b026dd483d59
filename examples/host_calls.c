/*
 * What a daemon provides to libusbhosts: the library leaves these names
 * undefined and takes them from the program that loads it, which therefore
 * exports its symbols (-rdynamic).  Nodes are plain heap blocks here.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_calls.h"

static void copyText(char *pcDest, size_t nSize, const char *pcSrc)
{
    snprintf(pcDest, nSize, "%s", pcSrc != NULL ? pcSrc : "");
}

/* Zero-filled; the library links an object list head itself. */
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
    pxObj->aucHost1[0] = (uint8_t)unOperation;
    host_listInit(&pxObj->xParamList);
    host_listAppend(&pxList->xLink, &pxObj->xLink);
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
    host_listAppend(&pxObj->xParamList, &pxParam->xLink);
    return pxParam;
}

/* The library quotes what it passes; a daemon runs it with the shell and
 * returns when it has finished. */
int scapi_spawn(const char *pcCommand, int32_t iWait, int32_t *piTimeout)
{
    (void)iWait;
    (void)piTimeout;
    printf("spawn: %s\n", pcCommand);
    fflush(stdout);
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
        ObjList *pxObj = HOST_NODE(ObjList, pxLink);
        pxLink = pxLink->pxNext;
        SlListLink *pxParamLink = pxObj->xParamList.pxNext;
        while (pxParamLink != &pxObj->xParamList) {
            ParamList *pxParam = HOST_NODE(ParamList, pxParamLink);
            pxParamLink = pxParamLink->pxNext;
            free(pxParam);
        }
        free(pxObj);
    }
    free(pxList);
}

/* The database of this host is empty: a refresh has no instance to delete. */
int32_t host_readEmptyDatabase(ObjList *pxList, void *pvScratch, const char *pcPath, int32_t iMode,
                               int32_t iFlags)
{
    (void)pxList;
    (void)pvScratch;
    (void)pcPath;
    (void)iMode;
    (void)iFlags;
    return 0;
}

ParamList *host_productParams(void)
{
    static ParamList xParams;
    static ParamList xProduct;
    host_listInit(&xParams.xLink);
    host_listInit(&xProduct.xLink);
    strcpy(xProduct.acName, "Product");
    strcpy(xProduct.acValue, "USB Flash Disk");
    host_listAppend(&xParams.xLink, &xProduct.xLink);
    return &xParams;
}

void host_printResponse(const ObjList *pxList)
{
    if (pxList == NULL) {
        printf("  (no response list)\n");
        return;
    }
    for (const SlListLink *pxLink = pxList->xLink.pxNext; pxLink != &pxList->xLink;
         pxLink = pxLink->pxNext) {
        const ObjList *pxObj = HOST_NODE(ObjList, pxLink);
        printf("  %s %s (object %d)\n",
               host_entryOperation(pxObj) == OBJ_OP_DELETE ? "delete" : "add", pxObj->acName,
               pxObj->nObjId);
        for (const SlListLink *pxParamLink = pxObj->xParamList.pxNext;
             pxParamLink != &pxObj->xParamList; pxParamLink = pxParamLink->pxNext) {
            const ParamList *pxParam = HOST_NODE(ParamList, pxParamLink);
            printf("    %s = \"%s\" (%d)\n", pxParam->acName, pxParam->acValue, pxParam->nParamId);
        }
    }
}
