/*
 * Gives the abstract logic runner's virtual destructor its one definition.
 */
#include "objectlogicrunner.h"

ObjectLogicRunner::~ObjectLogicRunner() = default;
