#pragma once

namespace platform {

// Keeps the GL driver's on-disk shader cache from killing the process on a disk with
// no room. Call it before the application object exists, before any GL context.
//
// Mesa maps the `index` of its cache shared and writable and writes a key into it for
// each shader it has not seen (its single-file cache keeps such an index too). A write
// to a page of that mapping the file system cannot give a block kills the process with
// SIGBUS: a hole of the sparse index Mesa 22 makes, on any file system; any page at
// all on a copy-on-write one (Btrfs), however the file was allocated, since the write
// goes to a new block. At start-up, when the disk fills while the program runs,
// whatever the user set. Giving the index its blocks beforehand cannot cover that, and
// switching the cache off costs every start about 0.4 s (with it goes Qt's own program
// cache: Mesa offers no program binary format without it).
//
// So the cache is kept, and a SIGBUS inside the driver's index mapping is taken by a
// handler that puts a private copy of the mapping in its place (same bytes, same
// address) and lets the write go on there: the index is only a hint of which shaders
// the cache holds, and the keys written after that are not saved, as nothing could be
// on that disk. A fault is judged by what is mapped at its address when it comes, not
// by what was there before: a range once made private may be unmapped and reused, by
// the driver or by another file, and a fault that comes back with nothing changed is
// not taken twice. No table of mappings is kept, so there is no limit on their number.
// The index is known by its name (in a folder named as one of the driver's cache
// folders, whole: mesa_shader_cache_old is none of them), or else by the file it is:
// /proc/self/maps names a file by its real path, and a cache folder moved to another
// disk behind a link has no name of Mesa's in it. So at the fault the mapped file (its
// device and inode number, or on Btrfs, where stat tells another device, its inode
// number and path) is compared with the index at each place the driver may keep it
// (MESA_SHADER_CACHE_DIR and the older MESA_GLSL_CACHE_DIR, XDG_CACHE_HOME, the home's
// .cache by HOME and by the passwd entry, as they are at start-up), links followed as
// they are at the fault. A deleted index can no longer be opened: it is the driver's
// when the folder it was in is, by its real path at the fault, the cache folder at one
// of those places (a cleaner emptied the folder through the link while the driver kept
// its mapping).
// Any other SIGBUS (another file's mapping, a file cut short under its mapping, a
// signal sent with kill) goes on to the handler that was there before, or ends the
// process by the default action, as without it. The user's own MESA_ settings are left
// as they are. The web engine draws in this process, so the guard covers it; a handler
// does not pass to a program this one starts.
void prepareShaderCache();

} // namespace platform
