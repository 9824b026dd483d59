// The callbacks the handler is given (callback_table.h): the log settings,
// and the database read that fills the handler's object list.
#include "callback_table.h"

#include <cstring>
#include <new>
#include <string>

#include "allocations.h"
#include "object_lists.h"
#include "state.h"

namespace host {
namespace {

using namespace detail;

uint32_t getLogSettings(uint16_t /*serviceId*/)
{
    enterHostCall("pfnGetLogSettings");
    Host &h = theHost();
    ++h.logSettingsQueries;
    return h.logSettings;
}

int32_t getFromDb(ObjList *list, void *scratch, const char *path, int32_t /*mode*/,
                  int32_t /*flags*/)
{
    enterHostCall("pfnGetFromDb");
    Host &h = theHost();
    try {
        h.dbReads.emplace_back(path != nullptr ? path : "");
        if (list == nullptr || path == nullptr) {
            return -1;
        }
        // The caller's area is the host's to fill: fill all of it, so that a
        // caller handing a smaller one is caught by the memory checkers.
        if (scratch != nullptr) {
            std::memset(scratch, 0x5a, SL_DB_SCRATCH_SIZE);
        }
        if (h.dbFailCode != 0 && h.dbFailEmpty) {
            return h.dbFailCode;
        }
        for (const Object *object : h.db.below(path)) {
            std::string name = object->path;
            if (h.dbDropTrailingDot && !name.empty() && name.back() == '.') {
                name.pop_back();
            }
            ObjList *node = appendObject(list, name.c_str(), object->objId, Origin::kDatabase, 0,
                                         ownerFor(list));
            if (node == nullptr) {
                return -12;
            }
            for (const Param &param : object->params) {
                if (appendParam(&node->xParamList, param.name.c_str(), param.value.c_str(),
                                param.id, ownerFor(list)) == nullptr) {
                    return -12;
                }
            }
        }
        return h.dbFailCode;
    } catch (const std::bad_alloc &) {
        return -12;
    }
}

}  // namespace

SlToCall *callbackTable()
{
    static SlToCall table{};
    table.pfnGetLogSettings = theHost().nullLogSettingsFn ? nullptr : &getLogSettings;
    table.pfnGetFromDb = theHost().nullGetFromDbFn ? nullptr : &getFromDb;
    return &table;
}

}  // namespace host
