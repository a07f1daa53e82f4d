// System calls of xmrender under Node that the file system layer leaves out or answers differently
// from the native system: the file-creation mask, and whether a stream is a terminal (the progress
// bar shows only on one; the layer takes standard streams for terminals even when they are pipes).
mergeInto(LibraryManager.library, {
  __syscall_umask: function (mask) {
    return process.umask(mask);
  },
  fd_fdstat_get__deps: ['$FS'],
  fd_fdstat_get: function (fd, pbuf) {
    var stream = FS.getStream(fd);
    if (!stream) return {{{ cDefine('EBADF') }}};
    var nodeFd = stream.nfd !== undefined ? stream.nfd : fd;
    var type = require('tty').isatty(nodeFd) ? {{{ cDefine('__WASI_FILETYPE_CHARACTER_DEVICE') }}} :
               FS.isDir(stream.mode) ? {{{ cDefine('__WASI_FILETYPE_DIRECTORY') }}} :
               {{{ cDefine('__WASI_FILETYPE_REGULAR_FILE') }}};
    {{{ makeSetValue('pbuf', C_STRUCTS.__wasi_fdstat_t.fs_filetype, 'type', 'i8') }}};
    return 0;
  },
});
