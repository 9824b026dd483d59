// What the builder knows about the response list it is filling, so that a
// parameter finds its entry without walking the list from its first entry.
//
// Within one request the list only grows at its end, and its names change
// only by getting their trailing dot.  The index follows the list as it
// grows: a filter of the (dotted) names seen, the entries of the few names
// asked for lately with how many of them there are, and how far a walk from
// the first entry has already brought names to their dotted form.  It
// describes one list of one request; it is dropped when a list head is made
// or handed back (every refresh and unmount starts and ends that way) and
// whenever the list it finds is not the one it describes (another request,
// list, first entry, or last entry than the builder left).  A question it
// cannot answer exactly is answered by the walk itself.
#ifndef USBHOSTS_OBJLIST_LIST_INDEX_H
#define USBHOSTS_OBJLIST_LIST_INDEX_H

#include <stdint.h>

#include "exported.h"

namespace usbindex {

// Forgets the list described.
void forget();

// The entry of the response list pxList of request pxData that a walk from
// the first entry would stop at: the first entry named pcPath, or for an add
// entry the nInstance-th of them (0: the first); null when there is none.
// Names up to that entry (all of them when there is none) get their dot, as
// the walk would give it them.
ObjList *receiver(const SlData *pxData, ObjList *pxList, const char *pcPath, int32_t nInstance,
                  uint32_t unOperation);

// How many entries are named pcTable, names compared in their dotted form;
// the names themselves are left as they are.
int32_t count(const SlData *pxData, ObjList *pxList, const char *pcTable);

// Whether an entry named pcTable (dotted names compared) carries a
// parameter with that id and value.  The catalogue's alias ids are kept in
// a filter, so a fresh alias is known to be free without a walk.
bool valueTaken(const SlData *pxData, ObjList *pxList, const char *pcTable, int16_t nParamId,
                const char *pcValue);

// The builder appended pxObj to pxList (the index takes it in when asked).
void appended(const ObjList *pxList, ObjList *pxObj);

// A parameter of the described list got this id and value.
void noteValue(int16_t nParamId, const char (&acValue)[SL_VALUE_SIZE]);

}  // namespace usbindex

#endif
