/*
 * Gives the abstract sink its out-of-line virtual destructor.
 */
#include "messagesink.h"

MessageSink::~MessageSink() = default;
