// Window size, state and frame read-back.
#include "render/GLRenderWindow.h"

#include "render/IRenderDevice.h"

#include <GL/gl.h>

void GLRenderWindow::setSize(int width, int height)
{
    width_ = width;
    height_ = height;
}

void GLRenderWindow::readPixels(void* destination, IRenderDevice* device)
{
    if (!destination)
        return;
    IRenderTarget* previous = device ? device->getRenderTarget() : nullptr;
    bool switched = device && previous != this;
    if (switched)
        device->setRenderTarget(this);
    // Rows of width x 3 bytes are not 4-byte multiples for most widths.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, destination);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (switched)
        device->setRenderTarget(previous);
}
