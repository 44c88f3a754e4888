package quarnel.kxabe;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;

/**
 * The bytes after the backup's header, as the inflater or the copy wants them:
 * straight from the file, or decrypted on the way.
 */
abstract class Payload {
    /** Fills the buffer from its position until it is full or the payload ends. */
    abstract void fill(ByteBuffer into) throws IOException, BackupException;

    /**
     * Null, or why the payload ended where it did when its last bytes could
     * not be read: what came before them has been handed out whole.
     */
    BackupException endFault() {
        return null;
    }

    /** The file as it is: what the header's buffer still holds, then the channel. */
    static Payload plain(FileChannel source, ByteBuffer rest, Progress progress) {
        return new Plain(source, rest, progress);
    }

    /** Reads until the buffer is full or the source ends. */
    static void read(FileChannel source, ByteBuffer buffer, Progress progress) throws IOException {
        while (buffer.hasRemaining() && source.read(buffer) >= 0) {
            // keep reading
        }
        progress.update(source.position());
    }

    /** Moves what fits of `from` into `to`. */
    static void transfer(ByteBuffer from, ByteBuffer to) {
        if (from.remaining() <= to.remaining()) {
            to.put(from);
            return;
        }
        int limit = from.limit();
        from.limit(from.position() + to.remaining());
        to.put(from);
        from.limit(limit);
    }

    private static final class Plain extends Payload {
        private final FileChannel source;
        private final ByteBuffer rest;
        private final Progress progress;

        Plain(FileChannel source, ByteBuffer rest, Progress progress) {
            this.source = source;
            this.rest = rest;
            this.progress = progress;
        }

        @Override
        void fill(ByteBuffer into) throws IOException {
            if (rest.hasRemaining()) {
                transfer(rest, into);
            }
            read(source, into, progress);
        }
    }
}
