/*
 * _dl_find_object for C++ programs on uClibc-ng.
 *
 * The unwinder in Debian's libgcc_eh.a, which every C++ program here links
 * statically, finds the unwind table of a return address by calling
 * _dl_find_object, a call glibc gained in 2.35 and uClibc-ng does not have:
 * without it no throwing program links, and with a stub that finds nothing
 * every throw ends in std::terminate.  This answers it from dl_iterate_phdr,
 * which uClibc-ng has: the loaded object whose PT_LOAD segments hold the
 * address, and its PT_GNU_EH_FRAME segment (the .eh_frame_hdr table the
 * unwinder searches).
 *
 * The result is the caller's, laid out as glibc lays it out for MIPS o32
 * (no eh_dbase, no eh_count members); only the members the unwinder reads
 * and the mapping are filled in.
 */
#define _GNU_SOURCE 1 /* dl_iterate_phdr */
#include <link.h>
#include <stddef.h>
#include <stdint.h>

struct dl_find_object {
    unsigned long long dlfo_flags;
    void *dlfo_map_start;
    void *dlfo_map_end;
    struct link_map *dlfo_link_map;
    void *dlfo_eh_frame;
    unsigned long long dlfo_reserved[7];
};

int _dl_find_object(void *address, struct dl_find_object *result);

struct search {
    uintptr_t address;
    struct dl_find_object *result;
    int found;
};

static int visit(struct dl_phdr_info *info, size_t size, void *data)
{
    struct search *search = data;
    uintptr_t low = UINTPTR_MAX, high = 0;
    void *eh_frame = NULL;
    int inside = 0;
    (void)size;
    for (size_t i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) *phdr = &info->dlpi_phdr[i];
        uintptr_t start = (uintptr_t)info->dlpi_addr + (uintptr_t)phdr->p_vaddr;
        if (phdr->p_type == PT_LOAD) {
            uintptr_t end = start + (uintptr_t)phdr->p_memsz;
            if (start < low)
                low = start;
            if (end > high)
                high = end;
            if (search->address >= start && search->address < end)
                inside = 1;
        } else if (phdr->p_type == PT_GNU_EH_FRAME) {
            eh_frame = (void *)start;
        }
    }
    if (!inside)
        return 0;
    search->result->dlfo_flags = 0;
    search->result->dlfo_map_start = (void *)low;
    search->result->dlfo_map_end = (void *)high;
    search->result->dlfo_link_map = NULL;
    search->result->dlfo_eh_frame = eh_frame;
    search->found = 1;
    return 1;
}

int _dl_find_object(void *address, struct dl_find_object *result)
{
    struct search search = {(uintptr_t)address, result, 0};
    dl_iterate_phdr(visit, &search);
    return search.found ? 0 : -1;
}
