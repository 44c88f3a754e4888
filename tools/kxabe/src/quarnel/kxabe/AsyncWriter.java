package quarnel.kxabe;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;

/**
 * Writes filled buffers to the target on a thread of its own, so that the
 * system's work of taking the bytes (about half of the time for data that
 * does not compress) overlaps with inflating the next ones. A fixed pool of
 * direct buffers bounds the memory, whatever the sizes.
 */
final class AsyncWriter implements AutoCloseable {
    private static final ByteBuffer END = ByteBuffer.allocate(0);

    private final FileChannel target;
    private final BlockingQueue<ByteBuffer> free;
    private final BlockingQueue<ByteBuffer> full;
    private final Thread thread;
    private volatile IOException failure;

    AsyncWriter(FileChannel target, int buffers, int bufferSize) {
        this.target = target;
        this.free = new ArrayBlockingQueue<>(buffers);
        this.full = new ArrayBlockingQueue<>(buffers + 1);
        for (int i = 0; i < buffers; i++) {
            free.add(ByteBuffer.allocateDirect(bufferSize));
        }
        // A named class, not a lambda: the first lambda costs the JVM's
        // start-up a few dozen milliseconds.
        thread = new Thread(new Runnable() {
            @Override
            public void run() {
                AsyncWriter.this.run();
            }
        }, "kxabe-writer");
        thread.setDaemon(true);
        thread.start();
    }

    /** An empty buffer to fill; throws the writer's failure once there is one. */
    ByteBuffer take() throws IOException {
        check();
        ByteBuffer b = takeFrom(free);
        check();
        b.clear();
        return b;
    }

    /** Queues a filled buffer (flipped: position 0, limit at its end). */
    void submit(ByteBuffer buffer) throws IOException {
        check();
        putInto(full, buffer);
    }

    /** Waits until everything queued is written; throws the writer's failure. */
    void finish() throws IOException {
        putInto(full, END);
        join();
        check();
    }

    /** Ends the thread without waiting for queued buffers to be written. */
    @Override
    public void close() {
        thread.interrupt();
        join();
    }

    private void run() {
        try {
            for (ByteBuffer b = takeFrom(full); b != END; b = takeFrom(full)) {
                if (failure == null) {
                    while (b.hasRemaining()) {
                        target.write(b);
                    }
                }
                putInto(free, b);
            }
        } catch (InterruptedIOException e) {
            // close(): nothing more is wanted.
        } catch (IOException e) {
            failure = e;
            // Keep handing buffers back so the filling side never blocks.
            drainAfterFailure();
        }
    }

    private void drainAfterFailure() {
        try {
            for (ByteBuffer b = takeFrom(full); b != END; b = takeFrom(full)) {
                putInto(free, b);
            }
        } catch (InterruptedIOException e) {
            // close()
        }
    }

    private void check() throws IOException {
        IOException e = failure;
        if (e != null) {
            throw e;
        }
    }

    private void join() {
        boolean interrupted = false;
        while (thread.isAlive()) {
            try {
                thread.join();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    /** An interruption here means close(): no checked InterruptedException in callers. */
    private static final class InterruptedIOException extends IOException {
        private static final long serialVersionUID = 1L;
    }

    private static ByteBuffer takeFrom(BlockingQueue<ByteBuffer> q) throws InterruptedIOException {
        try {
            return q.take();
        } catch (InterruptedException e) {
            throw new InterruptedIOException();
        }
    }

    private static void putInto(BlockingQueue<ByteBuffer> q, ByteBuffer b)
            throws InterruptedIOException {
        try {
            q.put(b);
        } catch (InterruptedException e) {
            throw new InterruptedIOException();
        }
    }
}
