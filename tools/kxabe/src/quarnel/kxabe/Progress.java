package quarnel.kxabe;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * Appends "CONSUMED SIZE\n" lines to a file of the caller's choice, at most
 * about ten a second, so that the caller can show how far the input has been
 * read without sharing the error output. Each line is written whole with one
 * call, so a reader sees at most one partial line: the last.
 */
final class Progress implements AutoCloseable {
    private static final long INTERVAL_NANOS = 100_000_000L;

    private final FileChannel file;
    private final long size;
    private long next;

    private Progress(FileChannel file, long size) {
        this.file = file;
        this.size = size;
        this.next = System.nanoTime();
    }

    /** No file: every call does nothing. */
    static Progress none() {
        return new Progress(null, 0);
    }

    static Progress to(Path path, long size) throws IOException {
        return new Progress(FileChannel.open(path, StandardOpenOption.CREATE,
                StandardOpenOption.TRUNCATE_EXISTING, StandardOpenOption.WRITE), size);
    }

    /** Called once per input buffer; writes only when a tenth of a second has gone. */
    void update(long consumed) throws IOException {
        if (file == null) {
            return;
        }
        long now = System.nanoTime();
        if (now - next >= 0) {
            next = now + INTERVAL_NANOS;
            write(consumed);
        }
    }

    /** The last line, written whatever the time since the one before. */
    void finish(long consumed) throws IOException {
        if (file != null) {
            write(consumed);
        }
    }

    private void write(long consumed) throws IOException {
        ByteBuffer line = ByteBuffer.wrap((consumed + " " + size + "\n")
                .getBytes(StandardCharsets.US_ASCII));
        while (line.hasRemaining()) {
            file.write(line);
        }
    }

    @Override
    public void close() throws IOException {
        if (file != null) {
            file.close();
        }
    }
}
