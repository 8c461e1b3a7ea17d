#include "libs/nrvodbc/transact.h"

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/request.h"

int16_t end_transaction(DbcRecord *dbc, int16_t completion)
{
    WireSession *s = &dbc->session;
    if (!s->transaction_open || s->socket < 0 || s->dialogue_closed)
        return 0;
    put_request_header(dbc, s, 0);
    ber_put_tag(s, ber_ctx(completion == 0 ? OP_COMMIT : OP_ROLLBACK));
    ber_put_zero_length(s);
    end_request(s);
    int16_t rc = read_reply(dbc, nullptr);
    s->transaction_open = rc != 0;
    return rc;
}

int16_t lclTransact(EnvRecord *, DbcRecord *dbc, int16_t completion) { return end_transaction(dbc, completion); }

int16_t cache_cursors_at_commit(EnvRecord *, DbcRecord *dbc, int16_t completion)
{
    return end_transaction(dbc, completion);
}
