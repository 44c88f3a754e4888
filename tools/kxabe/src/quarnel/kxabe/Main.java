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
 * <p>Usage: {@code java -jar kxabe.jar unpack [--progress FILE] [--limit BYTES] IN OUT}.
 * Success prints nothing and exits 0. Every failure prints one line starting
 * "kxabe: " to standard error and exits with one of the codes below, so the
 * caller can tell the user what to do without parsing the text.
 */
public final class Main {
    static final int EXIT_FAILED = 1;
    static final int EXIT_USAGE = 2;
    static final int EXIT_NOT_A_BACKUP = 3;
    static final int EXIT_ENCRYPTED = 4;
    static final int EXIT_DAMAGED = 5;
    static final int EXIT_LIMIT = 6;
    static final int EXIT_IO = 7;

    private static final String USAGE =
            "usage: java -jar kxabe.jar unpack [--progress FILE] [--limit BYTES] IN OUT";

    private Main() {}

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String[] args) {
        if (args.length == 0 || !args[0].equals("unpack")) {
            return usage();
        }
        String progress = null;
        long limit = Long.MAX_VALUE;
        int i = 1;
        // Only the two option names (and "--") are options: any other word,
        // even one that starts with a dash, is a path.
        for (; i < args.length; i++) {
            if (args[i].equals("--")) {
                i++;
                break;
            } else if (args[i].equals("--progress") && i + 1 < args.length) {
                progress = args[++i];
            } else if (args[i].equals("--limit") && i + 1 < args.length) {
                String text = args[++i];
                if (!text.matches("[0-9]{1,18}")) {
                    return usage();
                }
                limit = Long.parseLong(text);
            } else {
                break;
            }
        }
        if (args.length - i != 2) {
            return usage();
        }
        try {
            Path in = Paths.get(args[i]);
            Path out = Paths.get(args[i + 1]);
            new Unpacker(in, out, progress == null ? null : Paths.get(progress), limit).run();
            return 0;
        } catch (BackupException e) {
            fail(e.getMessage());
            return e.exitCode();
        } catch (FileSystemException e) {
            fail(describe(e));
            return EXIT_IO;
        } catch (IOException e) {
            fail("input/output error: " + e.getMessage());
            return EXIT_IO;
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

    private static int usage() {
        fail(USAGE);
        return EXIT_USAGE;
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
