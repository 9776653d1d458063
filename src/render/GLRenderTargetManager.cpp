// The process-wide current render-target manager.
#include "render/GLRenderTargetManager.h"

GLRenderTargetManager* GLRenderTargetManager::current_ = nullptr;

GLRenderTargetManager::GLRenderTargetManager()
{
    // The previous manager's destructor clears current_, so take the place after it.
    delete current_;
    current_ = this;
}

GLRenderTargetManager::~GLRenderTargetManager()
{
    if (current_ == this)
        current_ = nullptr;
}
