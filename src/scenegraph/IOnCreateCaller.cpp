// The process-wide onCreate caller.
#include "scenegraph/IOnCreateCaller.h"

IOnCreateCaller* IOnCreateCaller::instance_ = nullptr;
