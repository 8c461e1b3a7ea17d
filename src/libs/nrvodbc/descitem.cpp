/*
 * Keeps a descriptor's numbered records as a singly linked list: records are blanked, numbered,
 * appended, found by walking the list and freed together. Numbering raises the descriptor's count
 * while linking is a separate step, so a record joins a descriptor only after both. No function
 * here takes a lock itself.
 */
#include "libs/nrvodbc/descitem.h"

#include "libs/nrvodbc/handles.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

DescItem *find_desc_item(DescRecord *desc, int record_number)
{
    if (!desc)
        return nullptr;
    for (DescItem *item = desc->records; item; item = item->next) {
        if (item->record_number == record_number)
            return item;
    }
    return nullptr;
}

void number_desc_item(DescRecord *desc, DescItem *item, int record_number)
{
    item->record_number = static_cast<int16_t>(record_number);
    // The count only grows: numbering record 3 and then record 1 leaves it at 3.
    if (desc && desc->count < record_number)
        desc->count = static_cast<int16_t>(record_number);
}

void blank_desc_item(DescItem *item)
{
    // Clearing stops at the first text, so a field placed after base_column_name would keep
    // whatever the memory held.
    memset(static_cast<void *>(item), 0, offsetof(DescItem, base_column_name));
    for (char *text : {item->base_column_name, item->base_table_name, item->label, item->literal_prefix,
                       item->literal_suffix, item->local_type_name, item->name, item->schema_name, item->table_name,
                       item->type_name})
        text[0] = '\0';
}

DescItem *alloc_desc_item()
{
    DescItem *item = static_cast<DescItem *>(malloc(sizeof(DescItem)));
    if (item)
        blank_desc_item(item);
    return item;
}

void init_desc_item(DescRecord *desc, DescItem *item, int record_number)
{
    blank_desc_item(item);
    number_desc_item(desc, item, record_number);
}

void append_desc_item(DescRecord *desc, DescItem *item)
{
    // The old link is overwritten, so the item must not be in another list.
    item->next = nullptr;
    DescItem **link = &desc->records;
    while (*link)
        link = &(*link)->next;
    *link = item;
}

void unbind_desc_items(DescRecord *desc, uint32_t kind)
{
    if (!desc || desc->kind != kind)
        return;
    for (DescItem *item = desc->records; item; item = item->next) {
        item->linked_record = nullptr;
        item->column_decoder = nullptr;
    }
}

void free_desc_items(DescRecord *desc)
{
    if (!desc)
        return;
    DescItem *item = desc->records;
    while (item) {
        // The link is read first because the item is gone after FreeMem.
        DescItem *next = item->next;
        FreeMem(item, sizeof *item, MEM_DESC);
        item = next;
    }
    desc->records = nullptr;
    desc->pending_record = nullptr;
    desc->count = 0;
}
