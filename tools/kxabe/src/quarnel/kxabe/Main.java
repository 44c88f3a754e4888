package quarnel.kxabe;

import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * kxabe: writes the tar held in an Android backup stream.
 *
 * <p>Usage: {@code java -jar kxabe.jar unpack IN OUT}. Success prints nothing
 * and exits 0, because the caller takes any output at all as failure. Every
 * failure prints one line to standard error and exits non-zero.
 */
public final class Main {
    static final int EXIT_FAILED = 1;
    static final int EXIT_USAGE = 2;

    private Main() {}

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String[] args) {
        // Arguments are taken by position only, so a path that starts with a
        // dash is still a path.
        if (args.length != 3 || !args[0].equals("unpack")) {
            fail("usage: java -jar kxabe.jar unpack IN OUT");
            return EXIT_USAGE;
        }
        try {
            Path in = Paths.get(args[1]);
            Path out = Paths.get(args[2]);
            new Unpacker(in, out).run();
            return 0;
        } catch (BackupException e) {
            fail(e.getMessage());
        } catch (FileSystemException e) {
            fail(describe(e));
        } catch (IOException e) {
            fail("input/output error: " + e.getMessage());
        } catch (InvalidPathException e) {
            // Java names files in the locale's character set; the C locale
            // has no room for Chinese file names.
            fail("the path cannot be named in this locale's character set"
                    + " (run Java in a UTF-8 locale): " + e.getInput());
        } catch (OutOfMemoryError e) {
            fail("out of memory");
        } catch (RuntimeException e) {
            fail(e.toString());
        }
        return EXIT_FAILED;
    }

    private static String describe(FileSystemException e) {
        String file = e.getFile();
        String where = file == null ? "" : ": " + file;
        if (e instanceof NoSuchFileException) {
            return "no such file or folder" + where;
        }
        if (e instanceof AccessDeniedException) {
            return "permission denied" + where;
        }
        String reason = e.getReason();
        return (reason == null ? e.getClass().getSimpleName() : reason) + where;
    }

    private static void fail(String message) {
        // One line, whatever the message holds.
        System.err.println("kxabe: " + message.replaceAll("[\\r\\n]+", " "));
        System.err.flush();
    }
}
