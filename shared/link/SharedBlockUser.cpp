/*
 * Joins the context's shared block when built and leaves that same block when destroyed.
 */
#include "SharedBlockUser.h"

SharedBlockUser::SharedBlockUser(LinkContext& contextToUse) noexcept
    : context(contextToUse), joined(joinSharedBlock(contextToUse))
{
}

SharedBlockUser::~SharedBlockUser() { leaveSharedBlock(context, joined); }
