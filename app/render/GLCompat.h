#pragma once
// OpenGL entry points for the drawing path, and the few platform-only calls
// the texture classes make. Mesa has no texture-range, client-storage or
// storage-hint extensions; those calls are no-ops here, so they raise no GL
// error that other code might check. Client storage off is how Linux drivers
// work anyway: every upload is copied by the driver.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#ifndef GL_TEXTURE_RECTANGLE_ARB
#define GL_TEXTURE_RECTANGLE_ARB 0x84F5
#endif
#ifndef GL_TEXTURE_STORAGE_HINT_APPLE
#define GL_TEXTURE_STORAGE_HINT_APPLE 0x85BC
#endif
#ifndef GL_STORAGE_PRIVATE_APPLE
#define GL_STORAGE_PRIVATE_APPLE 0x85BD
#endif
#ifndef GL_STORAGE_CACHED_APPLE
#define GL_STORAGE_CACHED_APPLE 0x85BE
#endif
#ifndef GL_STORAGE_SHARED_APPLE
#define GL_STORAGE_SHARED_APPLE 0x85BF
#endif
#ifndef GL_UNPACK_CLIENT_STORAGE_APPLE
#define GL_UNPACK_CLIENT_STORAGE_APPLE 0x85B2
#endif

namespace glshim {

// Texture range over caller memory: no such thing here.
inline void textureRange(GLenum /*target*/, GLsizei /*length*/, const void* /*pointer*/) {}
// Driver storage hint (private, cached, shared): ignored.
inline void storageHint(GLenum /*target*/, GLint /*hint*/) {}
// Client storage: the driver always copies.
inline void clientStorage(bool /*on*/) {}

}  // namespace glshim
