// A connection and a statement whose session talks to the test through a
// socket pair: the test reads the requests the driver writes and answers
// with canned replies.
#pragma once

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"

#include "libs/nrvodbc/wire_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wiretest {

class WireRecords : public ::testing::Test {
protected:
    EnvRecord *env = nullptr;
    DbcRecord *dbc = nullptr;
    StmtRecord *stmt = nullptr;
    WireSession *s = nullptr;
    int peer = -1;

    void SetUp() override
    {
        ASSERT_EQ(alloc_environment(&env), 0);
        ASSERT_EQ(alloc_connection(env, &dbc), 0);
        s = &dbc->session;
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        s->socket = fds[0];
        peer = fds[1];
        s->input_count = 0;
        s->dialogue_closed = 0;
        s->output_limit = BER_BUFFER_SIZE;
        dbc->one_statement_per_connection = 1;
        dbc->row_buffer_size = 80000;
        dbc->prefetch_rows = 1000;
        dbc->max_prefetch_rows = 2147483647;
        ASSERT_EQ(lclAllocStmt(dbc, &stmt), 0);
    }

    void TearDown() override
    {
        if (stmt)
            lclFreeStmt(stmt, 1);
        if (s->socket >= 0)
            close(s->socket);
        s->socket = -1;
        if (peer >= 0)
            close(peer);
        lclFreeConnect(dbc);
        free_environment(env);
    }

    // Everything the driver has sent so far.
    std::string sent()
    {
        Bytes out;
        unsigned char buf[65536];
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return to_hex(out.data(), out.size());
    }

    void answer(const std::string &hex_text)
    {
        Bytes b = hex(hex_text);
        ASSERT_EQ(write(peer, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }

    static std::vector<std::string> states(const DiagList &list)
    {
        std::vector<std::string> out;
        for (DiagRecord *r = list.head; r; r = r->next)
            out.push_back(r->sqlstate);
        return out;
    }
    static std::string server_text(const DiagList &list, int index = 0)
    {
        DiagRecord *r = list.head;
        for (int i = 0; r && i < index; i++)
            r = r->next;
        return r && r->server_text ? r->server_text : "";
    }
    static std::string message(const DiagList &list, int index = 0)
    {
        DiagRecord *r = list.head;
        for (int i = 0; r && i < index; i++)
            r = r->next;
        return r && r->message ? r->message : "";
    }

    // A descriptor record appended to the statement's IPD or APD.
    DescItem *add_item(DescRecord *desc)
    {
        DescItem *item = static_cast<DescItem *>(calloc(1, sizeof(DescItem)));
        init_desc_item(desc, item, desc->count + 1);
        append_desc_item(desc, item);
        return item;
    }
};

} // namespace wiretest
