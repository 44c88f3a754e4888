package quarnel.kxabe;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.GeneralSecurityException;
import java.util.EnumSet;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;
import javax.crypto.Cipher;

/**
 * Reads the header of an Android backup stream and writes its payload, the
 * tar, to a temporary file beside OUT that becomes OUT only when all went
 * well, or when the data ended early (what came before the cut is kept).
 * Direct buffers let the channels and the Inflater work on the same native
 * memory, without copies through the Java heap.
 */
final class Unpacker {
    // Small enough that inflated data is still in the cache when it is
    // written: larger buffers measured slower on multi-GiB streams.
    private static final int IN_BUFFER = 256 << 10;
    private static final int OUT_BUFFER = 1 << 20;
    private static final int OUT_BUFFERS = 4;
    private static final String MAGIC = "ANDROID BACKUP";
    // The longest header line is the hex of the encrypted master-key blob.
    private static final int MAX_LINE = 1024;
    private static final int TAR_BLOCK = 512;

    private final Path in;
    private final Path out;
    private final Path progressFile;
    private final long limit;
    private final String password;
    private Progress progress = Progress.none();
    private long written;

    /**
     * progressFile may be null; limit is the largest tar written, in bytes;
     * password is null when none was given.
     */
    Unpacker(Path in, Path out, Path progressFile, long limit, String password) {
        this.in = in;
        this.out = out;
        this.progressFile = progressFile;
        this.limit = limit;
        this.password = password;
    }

    void run() throws IOException, BackupException {
        if (Files.isDirectory(out)) {
            throw new BackupException(Main.EXIT_IO, "the output is a folder: " + out);
        }
        try (FileChannel source = FileChannel.open(in, StandardOpenOption.READ)) {
            if (progressFile != null) {
                progress = Progress.to(progressFile, source.size());
            }
            try {
                unpack(source);
                progress.finish(source.position());
            } finally {
                progress.close();
            }
        }
    }

    private void unpack(FileChannel source) throws IOException, BackupException {
        ByteBuffer head = ByteBuffer.allocateDirect(IN_BUFFER);
        Payload.read(source, head, progress);
        head.flip();
        Header header = readHeader(head);
        Payload payload = header.cipher == null ? Payload.plain(source, head, progress)
                : Decryption.payload(source, head, progress, header.cipher, IN_BUFFER, in.toString());

        Path temp = createTemp(out.toAbsolutePath().getParent());
        // Asked to end (SIGTERM, the owner's stop), the JVM runs its hooks
        // but no finally block: the partial tar, decrypted data perhaps,
        // goes with this one.
        Thread cleanup = new Thread(() -> {
            try {
                Files.deleteIfExists(temp);
            } catch (IOException e) {
                // Nothing more can be done while the JVM ends; the owner
                // removes what is left.
            }
        }, "kxabe-cleanup");
        Runtime.getRuntime().addShutdownHook(cleanup);
        boolean done = false;
        BackupException cut = null;
        try {
            try (FileChannel target = FileChannel.open(temp, StandardOpenOption.WRITE,
                    StandardOpenOption.TRUNCATE_EXISTING);
                    AsyncWriter writer = new AsyncWriter(target, OUT_BUFFERS, OUT_BUFFER)) {
                try {
                    if (header.compressed) {
                        inflate(payload, writer);
                    } else {
                        copy(payload, writer);
                    }
                } catch (BackupException e) {
                    // A backup cut short still holds the files before the
                    // cut: the tar so far goes where the whole one would.
                    if (e.exitCode() != Main.EXIT_TRUNCATED) {
                        throw e;
                    }
                    cut = e;
                }
                writer.finish();
            }
            Files.move(temp, out, StandardCopyOption.REPLACE_EXISTING,
                    StandardCopyOption.ATOMIC_MOVE);
            done = true;
        } finally {
            if (!done) {
                Files.deleteIfExists(temp);
            }
            try {
                Runtime.getRuntime().removeShutdownHook(cleanup);
            } catch (IllegalStateException e) {
                // The JVM is ending already: the hook runs, with nothing left to remove.
            }
        }
        if (cut != null) {
            throw cut;
        }
    }

    /**
     * An empty file beside OUT, so that the final rename stays in one file
     * system, readable by its owner alone where the system has such rights.
     * Named by the clock and a counter rather than by Files.createTempFile,
     * whose random names cost the start-up of the security providers (and
     * the process id costs a thread pool).
     */
    private static Path createTemp(Path folder) throws IOException, BackupException {
        boolean posix = folder.getFileSystem().supportedFileAttributeViews().contains("posix");
        FileAttribute<?>[] ownerOnly = posix
                ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(
                        EnumSet.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE))}
                : new FileAttribute<?>[0];
        String stamp = Long.toHexString(System.nanoTime());
        for (int attempt = 0;; attempt++) {
            Path temp = folder.resolve(".kxabe-" + stamp + "-" + attempt + ".part");
            try {
                return Files.createFile(temp, ownerOnly);
            } catch (FileAlreadyExistsException e) {
                // Another run's at the same moment: take the next.
                if (attempt == 1000) {
                    throw e;
                }
            } catch (NoSuchFileException e) {
                throw new BackupException(Main.EXIT_IO, "the output folder does not exist: " + folder);
            } catch (AccessDeniedException e) {
                throw new BackupException(Main.EXIT_IO,
                        "the output folder cannot be written (permission denied): " + folder);
            }
        }
    }

    private static final class Header {
        boolean compressed;
        Cipher cipher; // null: not encrypted
    }

    /** Parses the header and leaves the buffer at the payload's first byte. */
    private Header readHeader(ByteBuffer input) throws BackupException {
        String magic = readLine(input);
        if (magic == null || !magic.equals(MAGIC)) {
            throw new BackupException(Main.EXIT_NOT_A_BACKUP, "not an Android backup: " + in);
        }
        String versionText = readLine(input);
        String compressedText = readLine(input);
        String encryption = readLine(input);
        if (versionText == null || compressedText == null || encryption == null) {
            throw new BackupException(Main.EXIT_NOT_A_BACKUP, "the backup header is truncated: " + in);
        }
        int version = versionText.matches("[0-9]{1,3}") ? Integer.parseInt(versionText) : -1;
        if (version < 1 || version > 5) {
            throw new BackupException(Main.EXIT_NOT_A_BACKUP, "unsupported Android backup version \""
                    + versionText + "\" (1 to 5 are known): " + in);
        }
        if (!compressedText.equals("0") && !compressedText.equals("1")) {
            throw new BackupException(Main.EXIT_NOT_A_BACKUP, "invalid compression flag \"" + compressedText
                    + "\" in the backup header: " + in);
        }
        Header header = new Header();
        header.compressed = compressedText.equals("1");
        if (encryption.equals("AES-256")) {
            Decryption.Parameters parameters = Decryption.parse(readLine(input), readLine(input),
                    readLine(input), readLine(input), readLine(input));
            if (parameters == null) {
                throw new BackupException(Main.EXIT_NOT_A_BACKUP,
                        "the encrypted backup's key lines are damaged: " + in);
            }
            if (password == null) {
                throw new BackupException(Main.EXIT_ENCRYPTED, "the backup is encrypted (" + encryption
                        + "); give its password with --password-file: " + in);
            }
            try {
                header.cipher = Decryption.unlock(parameters, version, password);
            } catch (GeneralSecurityException e) {
                throw new BackupException(Main.EXIT_FAILED, "this Java cannot decrypt AES-256 ("
                        + e.getMessage() + "): " + in);
            }
            if (header.cipher == null) {
                throw new BackupException(Main.EXIT_WRONG_PASSWORD,
                        "wrong password: the backup cannot be decrypted: " + in);
            }
        } else if (!encryption.equals("none")) {
            throw new BackupException(Main.EXIT_NOT_A_BACKUP, "unknown encryption \"" + encryption
                    + "\" in the backup header: " + in);
        }
        return header;
    }

    /**
     * One header line, without its LF or CR LF (a header saved by a text
     * editor has CR LF). Null when the data ends first or the line is too long
     * to be a header line.
     */
    private static String readLine(ByteBuffer input) {
        byte[] line = new byte[MAX_LINE];
        int length = 0;
        while (input.hasRemaining()) {
            byte b = input.get();
            if (b == '\n') {
                if (length > 0 && line[length - 1] == '\r') {
                    length--;
                }
                return new String(line, 0, length, StandardCharsets.ISO_8859_1);
            }
            if (length == MAX_LINE) {
                return null;
            }
            line[length++] = b;
        }
        return null;
    }

    private void inflate(Payload payload, AsyncWriter writer) throws IOException, BackupException {
        ByteBuffer input = ByteBuffer.allocateDirect(IN_BUFFER);
        ByteBuffer output = writer.take();
        Inflater inflater = new Inflater();
        try {
            payload.fill(input);
            input.flip();
            inflater.setInput(input);
            while (!inflater.finished()) {
                if (inflater.needsInput()) {
                    input.clear();
                    payload.fill(input);
                    input.flip();
                    if (!input.hasRemaining()) {
                        // A download cut short ends here: never a short
                        // backup, but what was inflated is kept.
                        hand(output, writer);
                        throw new BackupException(Main.EXIT_TRUNCATED,
                                "the compressed backup data ends too early"
                                + " (the file is truncated): " + in);
                    }
                    inflater.setInput(input);
                }
                if (inflater.inflate(output) == 0 && inflater.needsDictionary()) {
                    throw new BackupException(Main.EXIT_DAMAGED,
                            "the compressed backup data is corrupt: " + in);
                }
                if (!output.hasRemaining()) {
                    hand(output, writer);
                    output = writer.take();
                }
            }
            hand(output, writer);
            // Bytes after the stream's checksum are ignored, as Android's own
            // restore ignores them: the checked stream is complete by itself.
        } catch (DataFormatException e) {
            throw new BackupException(Main.EXIT_DAMAGED, "the compressed backup data is corrupt ("
                    + e.getMessage() + "): " + in);
        } finally {
            inflater.end();
        }
    }

    private void copy(Payload payload, AsyncWriter writer) throws IOException, BackupException {
        long total = 0;
        TarEnd tarEnd = new TarEnd();
        for (;;) {
            ByteBuffer buffer = writer.take();
            payload.fill(buffer);
            if (buffer.position() == 0) {
                break;
            }
            total += buffer.position();
            tarEnd.pass(buffer, buffer.position());
            hand(buffer, writer);
        }
        BackupException fault = payload.endFault();
        if (fault != null) {
            // Wrong padding on a block's edge before the tar's end block is
            // likelier a cut there than damage: the tar so far is kept.
            if (fault.exitCode() == Main.EXIT_DAMAGED && !tarEnd.ended()) {
                throw new BackupException(Main.EXIT_TRUNCATED,
                        "the encrypted backup data ends too early (the file is truncated): " + in);
            }
            throw fault;
        }
        // A tar is made of whole blocks: anything else was cut short.
        if (total == 0 || total % TAR_BLOCK != 0) {
            throw new BackupException(Main.EXIT_TRUNCATED,
                    "the backup data ends too early (the file is truncated): " + in);
        }
    }

    /**
     * Follows a tar's headers as its bytes pass, to tell whether its end
     * came: a zero block where a header belongs (one is enough, as for GNU
     * tar). A header whose size cannot be read leaves the end untold.
     */
    private static final class TarEnd {
        private final byte[] header = new byte[TAR_BLOCK];
        private int inHeader;
        private long toSkip; // the current item's data and padding still to pass
        private boolean ended;
        private boolean lost;

        boolean ended() {
            return ended;
        }

        /** The first `length` bytes of the buffer, which is left as it is. */
        void pass(ByteBuffer buffer, int length) {
            int at = 0;
            while (at < length && !ended && !lost) {
                if (toSkip > 0) {
                    int n = (int) Math.min(toSkip, length - at);
                    toSkip -= n;
                    at += n;
                    continue;
                }
                int n = Math.min(TAR_BLOCK - inHeader, length - at);
                buffer.get(at, header, inHeader, n);
                inHeader += n;
                at += n;
                if (inHeader == TAR_BLOCK) {
                    inHeader = 0;
                    header();
                }
            }
        }

        private void header() {
            boolean zero = true;
            for (byte b : header) {
                zero &= b == 0;
            }
            if (zero) {
                ended = true;
                return;
            }
            long size = size();
            if (size < 0) {
                lost = true;
                return;
            }
            toSkip = (size + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK;
        }

        /** The size field: octal, or base-256 when its first bit is set; -1 when unreadable. */
        private long size() {
            final int from = 124;
            final int to = from + 12;
            long size = 0;
            if ((header[from] & 0x80) != 0) {
                if ((header[from] & 0x7F) != 0 || header[from + 1] != 0 || header[from + 2] != 0
                        || header[from + 3] != 0 || (header[from + 4] & 0x80) != 0) {
                    return -1; // negative, or beyond a long
                }
                for (int i = from + 4; i < to; i++) {
                    size = size << 8 | (header[i] & 0xFF);
                }
                return size;
            }
            int i = from;
            while (i < to && header[i] == ' ') {
                i++;
            }
            int digits = 0;
            for (; i < to && header[i] >= '0' && header[i] <= '7'; i++, digits++) {
                size = size << 3 | (header[i] - '0');
            }
            if (i < to && header[i] != ' ' && header[i] != 0) {
                return -1;
            }
            return digits == 0 ? -1 : size;
        }
    }

    /** Queues what the filled buffer holds, within the limit. */
    private void hand(ByteBuffer buffer, AsyncWriter writer) throws IOException, BackupException {
        buffer.flip();
        written += buffer.remaining();
        if (written > limit) {
            throw new BackupException(Main.EXIT_LIMIT, "the tar would grow beyond the limit of "
                    + limit + " bytes: " + in);
        }
        writer.submit(buffer);
    }
}
