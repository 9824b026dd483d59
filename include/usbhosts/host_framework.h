/*
 * Records and calls of the configuration daemon that loads this library.
 *
 * The daemon owns these definitions; they are restated here so that the
 * library and the stand-in host agree on them byte for byte.  Offsets are
 * those of the 32-bit gateway (4-byte pointers); the field order, widths and
 * text sizes hold on every target.  Members called aucHost* / apvHost* are
 * host-defined bytes that the library never touches.
 */
#ifndef USBHOSTS_HOST_FRAMEWORK_H
#define USBHOSTS_HOST_FRAMEWORK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operation bits of SlData.iOps. */
#define SL_OP_GET 1
#define SL_OP_MODIFY 2
#define SL_OP_INIT 4
#define SL_OP_UNINIT 8
#define SL_OP_NOTIFY 16

/* Notification ids this service asks for. */
#define SL_NOTIFY_USB_ADD_REMOVE 142u
#define SL_NOTIFY_USB_MOUNT_UNMOUNT 143u

/* Object operations handed to help_addObjList. */
#define OBJ_OP_ADD 1u
#define OBJ_OP_DELETE 2u

#define SL_NAME_SIZE 256
#define SL_VALUE_SIZE 1024
/* Scratch area that pfnGetFromDb may fill. */
#define SL_DB_SCRATCH_SIZE 260

/*
 * Link of a circular, doubly linked list.  Both pointers point at the
 * neighbour's link field; the node is found by subtracting that field's
 * offset.  An empty list's head points at itself both ways.
 */
typedef struct SlListLink {
    struct SlListLink *pxNext;
    struct SlListLink *pxPrev;
} SlListLink;

typedef struct ObjList {
    char acName[SL_NAME_SIZE]; /* object path, NUL-terminated */
    uint8_t aucHost0[2];
    int16_t nObjId; /* numeric object id */
    uint8_t aucHost1[1296];
    SlListLink xParamList; /* head of the object's parameters */
    SlListLink xLink;      /* link in the object list */
} ObjList;

typedef struct ParamList {
    char acName[SL_NAME_SIZE];   /* parameter name */
    char acValue[SL_VALUE_SIZE]; /* value text, NUL-terminated */
    int16_t nParamId;            /* numeric parameter id */
    uint8_t aucHost0[6];
    SlListLink xLink; /* link in the object's parameters */
} ParamList;

/* Request record, owned by the host. */
typedef struct SlData {
    uint16_t unServiceId;
    uint8_t aucHost0[2];
    int32_t iOps; /* SL_OP_* bits */
    uint8_t aucHost1[4];
    ObjList *pxObjList; /* request objects, then the response */
    uint8_t aucHost2[4];
    uint32_t unNotifyId; /* SL_NOTIFY_* for a NOTIFY */
    uint8_t aucHost3[4];
    ParamList *pxNotifyParams; /* head node of the NOTIFY parameters */
    int32_t iResult;           /* result code written by the library */
} SlData;

/* Log settings: 0 for none, otherwise level * 10 + sink mask. */
typedef uint32_t (*SlGetLogSettingsFn)(uint16_t unServiceId);
/*
 * Fills pxList with one node per object stored at or below pcPath (which
 * ends with a dot).  pvScratch is SL_DB_SCRATCH_SIZE bytes of the caller's.
 * Returns 0 on success.
 */
typedef int32_t (*SlGetFromDbFn)(ObjList *pxList, void *pvScratch, const char *pcPath,
                                 int32_t iMode, int32_t iFlags);

/* The host's callback table. */
typedef struct SlToCall {
    void *apvHost0[4];
    SlGetLogSettingsFn pfnGetLogSettings;
    SlGetFromDbFn pfnGetFromDb;
} SlToCall;

/* Calls resolved from the host process when the library is loaded. */
void *help_calloc(size_t unCount, size_t unSize, const char *pcFile, int iLine);
ObjList *help_addObjList(ObjList *pxList, const char *pcName, uint16_t unServiceId,
                         int32_t iReserved, uint32_t unOperation, int32_t iReserved2);
ParamList *help_addParamList(ObjList *pxObj, const char *pcName, int32_t iReserved,
                             const char *pcValue, int32_t iReserved2);
/* Runs a command line; returns once it has finished. */
int scapi_spawn(const char *pcCommand, int32_t iWait, int32_t *piTimeout);

/*
 * Optional: releases an object list made with help_calloc and everything the
 * host hung on it.  Not every host framework has it, so the library binds
 * it weakly and leaves its temporary lists to the host when it is missing.
 */
void help_freeObjList(ObjList *pxList);

/*
 * Compile-time checks of the record layouts, for C++, C11 and C99 alike.  C99
 * has no static assertion: there a failed check declares an array of negative
 * size.  Either way the tag names the check that failed.
 */
#if defined(__cplusplus)
#define USBHOSTS_STATIC_ASSERT(bHolds, tag) static_assert(bHolds, #tag)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define USBHOSTS_STATIC_ASSERT(bHolds, tag) _Static_assert(bHolds, #tag)
#else
#define USBHOSTS_STATIC_ASSERT(bHolds, tag) typedef char usbhosts_layout_##tag[(bHolds) ? 1 : -1]
#endif
#define USBHOSTS_CHECK_SIZE(type, bytes)                                                           \
    USBHOSTS_STATIC_ASSERT(sizeof(type) == (bytes), type##_size)
#define USBHOSTS_CHECK_OFFSET(type, field, bytes)                                                  \
    USBHOSTS_STATIC_ASSERT(offsetof(type, field) == (bytes), type##_##field)

#if UINTPTR_MAX == 0xffffffffu
/* The layouts of the 32-bit gateway, pinned. */
USBHOSTS_CHECK_SIZE(ObjList, 1572);
USBHOSTS_CHECK_OFFSET(ObjList, acName, 0);
USBHOSTS_CHECK_OFFSET(ObjList, nObjId, 258);
USBHOSTS_CHECK_OFFSET(ObjList, xParamList, 1556);
USBHOSTS_CHECK_OFFSET(ObjList, xLink, 1564);
USBHOSTS_CHECK_OFFSET(ParamList, acValue, 256);
USBHOSTS_CHECK_OFFSET(ParamList, nParamId, 1280);
USBHOSTS_CHECK_OFFSET(ParamList, xLink, 1288);
USBHOSTS_CHECK_OFFSET(SlData, unServiceId, 0);
USBHOSTS_CHECK_OFFSET(SlData, iOps, 4);
USBHOSTS_CHECK_OFFSET(SlData, pxObjList, 12);
USBHOSTS_CHECK_OFFSET(SlData, unNotifyId, 20);
USBHOSTS_CHECK_OFFSET(SlData, pxNotifyParams, 28);
USBHOSTS_CHECK_OFFSET(SlData, iResult, 32);
USBHOSTS_CHECK_OFFSET(SlToCall, pfnGetLogSettings, 16);
USBHOSTS_CHECK_OFFSET(SlToCall, pfnGetFromDb, 20);
#endif

#ifdef __cplusplus
}
#endif

#endif
