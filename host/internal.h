// The stand-in's own helpers, for a file of it that uses several: the
// allocation tracker, the mark in an object node, the list primitives and
// the database's path comparisons, each in its own header; with the whole
// stand-in.
#ifndef USBHOSTS_HOST_INTERNAL_H
#define USBHOSTS_HOST_INTERNAL_H

#include "allocations.h"
#include "host.h"
#include "node_mark.h"
#include "object_lists.h"
#include "path_compare.h"

#endif
