/*
 * What libusbhosts.so exports to the configuration daemon.
 */
#ifndef USBHOSTS_USBHOSTS_H
#define USBHOSTS_USBHOSTS_H

#include "usbhosts/host_framework.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registration record the host reads after loading the library. */
typedef struct SlId {
    const char *pcName;              /* "sl_usb_hosts" */
    uint32_t unHost1;                /* 3 */
    uint32_t unHost2;                /* 0 */
    const char *const *ppcSupported; /* data-model paths served */
    uint32_t unSupportedCount;
    const char *const *ppcDepends; /* services this one needs */
    uint32_t unDependsCount;
    uint32_t aunHost3[4];
    const uint32_t *punNotify; /* notification ids wanted */
    uint32_t unNotifyCount;
    uint32_t unHost4;
} SlId;

#define SL_USB_HOSTS_SUPPORTED_COUNT 11
#define SL_USB_HOSTS_NOTIFY_COUNT 2

extern SlId _sl_id;
extern const char *const supported[SL_USB_HOSTS_SUPPORTED_COUNT];
/* No dependencies: the count is 0; the one slot is a null sentinel. */
extern const char *const depends[1];
extern const uint32_t notify[SL_USB_HOSTS_NOTIFY_COUNT];

/* Request being served by a NOTIFY or MODIFY, else null. */
extern SlData *gpxSlData;
/* Callback table of the latest call. */
extern SlToCall *pxSlToCall;

/* Log level (messages at or below it are emitted) and sink mask. */
extern uint16_t unlibusbhostsLogLevel;
extern uint16_t unlibusbhostsLogType;

/* Result codes. */
#define USBHOSTS_OK 0
#define USBHOSTS_ERR_MISSING (-1)
#define USBHOSTS_ERR_NOT_SUPPORTED (-10)
#define USBHOSTS_ERR_NO_MEMORY (-12)

int32_t sl_usb_hosts_handler(SlToCall *pxToCall, SlData *pxSlData);

int32_t usb_utils_addPxslObj(const char *pcPath, const char *pcParamName, uint16_t unParamId,
                             const char *pcParamValue, int32_t nInstance, uint32_t unOperation,
                             uint32_t unObjExists);
int usb_hosts_getLastChar(const char *pcText, char cChar);

int usb_utils_getUSBConnections(void);
int32_t usb_utils_getUSBInfo(uint32_t unNoPublish);

int32_t usb_hosts_handleConnectedDevice(void);
int32_t usb_hosts_handleMountedDevice(void);

#if UINTPTR_MAX == 0xffffffffu
/* Fourteen 32-bit words on the gateway. */
USBHOSTS_CHECK_SIZE(SlId, 14 * 4);
USBHOSTS_CHECK_OFFSET(SlId, ppcSupported, 3 * 4);
USBHOSTS_CHECK_OFFSET(SlId, punNotify, 11 * 4);
#endif

#ifdef __cplusplus
}
#endif

#endif
