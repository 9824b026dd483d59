/*
 * The smallest host's side of the contract: the calls libusbhosts takes from
 * the program that loads it (host_calls.c, exported with -rdynamic) and the
 * list helpers the host uses on the records it shares with the library.
 */
#ifndef USBHOSTS_EXAMPLE_HOST_CALLS_H
#define USBHOSTS_EXAMPLE_HOST_CALLS_H

#include <stddef.h>

#include "usbhosts/host_framework.h"

/* The node that holds a link: lists link the xLink fields, not the nodes. */
#define HOST_NODE(type, link) ((type *)(void *)((char *)(link)-offsetof(type, xLink)))

static inline void host_listInit(SlListLink *pxHead) { pxHead->pxNext = pxHead->pxPrev = pxHead; }

static inline void host_listAppend(SlListLink *pxHead, SlListLink *pxLink)
{
    pxLink->pxNext = pxHead;
    pxLink->pxPrev = pxHead->pxPrev;
    pxHead->pxPrev->pxNext = pxLink;
    pxHead->pxPrev = pxLink;
}

/* pfnGetFromDb of a host whose database holds nothing. */
int32_t host_readEmptyDatabase(ObjList *pxList, void *pvScratch, const char *pcPath, int32_t iMode,
                               int32_t iFlags);

/* The parameters of a NOTIFY 142 as a daemon sends it: one "Product". */
ParamList *host_productParams(void);

/* Prints a response list, an entry a line and its parameters below it. */
void host_printResponse(const ObjList *pxList);

/* The operation help_addObjList was given for an entry (kept in host bytes). */
static inline uint32_t host_entryOperation(const ObjList *pxObj) { return pxObj->aucHost1[0]; }

#endif
