#include <string.h>

#include "objlist/catalogue.h"
#include "objlist/list.h"
#include "service/log.h"
#include "service/modify.h"
#include "service/refresh.h"
#include "service/serving.h"

namespace {

// The host's answer is level * 10 + sink mask; 0 means "no setting".  It is
// asked three times, as the host framework expects.
void usb_service_refreshLogSettings(const SlToCall *pxToCall, uint16_t unServiceId)
{
    if (pxToCall == nullptr || pxToCall->pfnGetLogSettings == nullptr) {
        return;
    }
    if (pxToCall->pfnGetLogSettings(unServiceId) == 0) {
        return;
    }
    unlibusbhostsLogLevel = static_cast<uint16_t>(pxToCall->pfnGetLogSettings(unServiceId) / 10u);
    unlibusbhostsLogType = static_cast<uint16_t>(pxToCall->pfnGetLogSettings(unServiceId) % 10u);
}

int32_t sl_usb_hosts_init(SlData *pxSlData)
{
    USB_DEBUG(__func__, USBHOSTS_OPS_FORMAT, "INIT", pxSlData->iOps);
    pxSlData->iResult = USBHOSTS_OK;
    USB_DEBUG(__func__, "Init Return: [%d]\n", USBHOSTS_OK);
    return pxSlData->iResult;
}

int32_t sl_usb_hosts_uninit(SlData *pxSlData)
{
    USB_DEBUG(__func__, USBHOSTS_OPS_FORMAT, "UNINIT", pxSlData->iOps);
    pxSlData->iResult = USBHOSTS_OK;
    USB_DEBUG(__func__, "UnInit Return: [%d]\n", USBHOSTS_OK);
    return pxSlData->iResult;
}

int32_t sl_usb_hosts_get(SlData *pxSlData)
{
    USB_DEBUG(__func__, USBHOSTS_OPS_FORMAT, "GET", pxSlData->iOps);
    USB_DEBUG(__func__, "Get Return: [%d]\n", USBHOSTS_OK);
    pxSlData->iResult = USBHOSTS_OK;
    return pxSlData->iResult;
}

// One Host refresh however many "Product" parameters the notification
// carries: a refresh replaces the whole table, and a second one in the same
// request would queue the old deletes twice and every device twice.
bool usb_service_namesProduct(ParamList *pxNotifyParams)
{
    for (const ParamList &xParam : usblist::params(pxNotifyParams)) {
        // The bound is the host's field, which need not hold a terminator;
        // the comparison stops at the shorter text's end all the same.
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
        if (strncmp(xParam.acName, cat::kNotifyProduct, SL_NAME_SIZE) == 0) {
            return true;
        }
    }
    return false;
}

int32_t sl_usb_hosts_notify(SlData *pxSlData)
{
    USB_DEBUG(__func__, USBHOSTS_OPS_FORMAT, "NOTIFY", pxSlData->iOps);
    gpxSlData = pxSlData;
    // A refresh that could not replace its table says so: the host must not
    // take a half-queued response for a fresh table.
    int32_t iResult = USBHOSTS_OK;
    switch (pxSlData->unNotifyId) {
    case SL_NOTIFY_USB_ADD_REMOVE:
        USB_INFO(__func__, "Received USB Add/Remove Notification[%d]\n",
                 static_cast<int>(pxSlData->unNotifyId));
        if (usb_service_namesProduct(pxSlData->pxNotifyParams)) {
            iResult = usb_refresh_connected();
        }
        break;
    case SL_NOTIFY_USB_MOUNT_UNMOUNT:
        USB_INFO(__func__, "Received USB Mount/Unmount Notification[%d]\n",
                 static_cast<int>(pxSlData->unNotifyId));
        iResult = usb_refresh_mounted();
        break;
    default:
        break;
    }
    gpxSlData = nullptr;
    pxSlData->iResult = iResult;
    USB_DEBUG(__func__, "Notify Return [%d].\n", iResult);
    return pxSlData->iResult;
}

// MODIFY and NOTIFY call the host back.  A daemon that lacks one of its
// calls gets an error answer, as one without a database read does, before
// any of them is made.
bool usb_service_hostReady(SlData *pxSlData)
{
    if (usb_host_providesCalls("sl_usb_hosts_handler")) {
        return true;
    }
    pxSlData->iResult = USBHOSTS_ERR_MISSING;
    return false;
}

int32_t sl_usb_hosts_serve(SlToCall *pxToCall, SlData *pxSlData)
{
    pxSlToCall = pxToCall;
    usb_service_refreshLogSettings(pxToCall, pxSlData->unServiceId);
    USB_DEBUG("sl_usb_hosts_handler", USBHOSTS_OPS_FORMAT, "HANDLER", pxSlData->iOps);

    const int32_t iOps = pxSlData->iOps;
    if (iOps & SL_OP_INIT) {
        return sl_usb_hosts_init(pxSlData);
    }
    if (iOps & SL_OP_MODIFY) {
        return usb_service_hostReady(pxSlData) ? sl_usb_hosts_modify(pxSlData) : pxSlData->iResult;
    }
    if (iOps & SL_OP_UNINIT) {
        return sl_usb_hosts_uninit(pxSlData);
    }
    if (iOps & SL_OP_GET) {
        return sl_usb_hosts_get(pxSlData);
    }
    if (iOps & SL_OP_NOTIFY) {
        return usb_service_hostReady(pxSlData) ? sl_usb_hosts_notify(pxSlData) : pxSlData->iResult;
    }
    pxSlData->iResult = USBHOSTS_ERR_NOT_SUPPORTED;
    return pxSlData->iResult;
}

}  // namespace

int32_t sl_usb_hosts_handler(SlToCall *pxToCall, SlData *pxSlData)
{
    if (pxSlData == nullptr) {
        USB_ERROR(__func__, "Request is NULL.\n");
        return USBHOSTS_ERR_NOT_SUPPORTED;
    }
    // A request inside another, or inside an exported call the host made
    // (service/serving.h), is not served at all: the work in progress
    // keeps its globals, lists and result as if nothing had come, and the
    // host is told, as for an operation the library does not serve, that
    // this one was not; it may send it again once the first has returned.
    const char *const pcFunc = __func__;
    return usb_serving_run([pxToCall, pxSlData] { return sl_usb_hosts_serve(pxToCall, pxSlData); },
                           [pcFunc, pxSlData] {
                               USB_ERROR(pcFunc,
                                         "Request (ops = %d) refused: another request is being "
                                         "served.\n",
                                         pxSlData->iOps);
                               pxSlData->iResult = USBHOSTS_ERR_NOT_SUPPORTED;
                               return pxSlData->iResult;
                           });
}
