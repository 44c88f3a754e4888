package quarnel.kxabe;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * kxabe: writes the tar held in an Android backup stream.
 *
 * <p>Usage: {@code java -jar kxabe.jar unpack [--progress FILE] [--limit BYTES]
 * [--password-file FILE] IN OUT}. The password of an encrypted backup is the
 * first line of FILE ("-": standard input), never an argument, which anyone
 * on the machine could read.
 * Success prints nothing and exits 0. Every failure prints one line starting
 * "kxabe: " to standard error and exits with one of the codes below, so the
 * caller can tell the user what to do without parsing the text. A backup
 * whose data ends too early (EXIT_TRUNCATED) still leaves the tar written
 * so far at OUT, whole blocks or not, so that its complete files can be
 * taken out of it. Wrong padding in the last block of an encrypted, stored
 * backup counts as such an end while the tar before it has not ended (a cut
 * on a block's edge), and as damage (EXIT_DAMAGED) once it has.
 */
public final class Main {
    static final int EXIT_FAILED = 1;
    static final int EXIT_USAGE = 2;
    static final int EXIT_NOT_A_BACKUP = 3;
    static final int EXIT_ENCRYPTED = 4;
    static final int EXIT_DAMAGED = 5;
    static final int EXIT_LIMIT = 6;
    static final int EXIT_IO = 7;
    static final int EXIT_WRONG_PASSWORD = 8;
    static final int EXIT_TRUNCATED = 9;

    private static final String USAGE =
            "usage: java -jar kxabe.jar unpack [--progress FILE] [--limit BYTES]"
            + " [--password-file FILE] IN OUT";
    // A password line longer than this is no password.
    private static final int MAX_PASSWORD_BYTES = 4096;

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
        String passwordFile = null;
        int i = 1;
        // Only the option names (and "--") are options: any other word,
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
            } else if (args[i].equals("--password-file") && i + 1 < args.length) {
                passwordFile = args[++i];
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
            String password = passwordFile == null ? null : readPassword(passwordFile);
            new Unpacker(in, out, progress == null ? null : Paths.get(progress), limit, password).run();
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

    /** The first line of the file or of standard input, as UTF-8, without its CR LF or LF. */
    private static String readPassword(String file) throws IOException, BackupException {
        byte[] line = new byte[MAX_PASSWORD_BYTES];
        int length = 0;
        try (InputStream stream = file.equals("-") ? System.in : Files.newInputStream(Paths.get(file))) {
            for (int b; (b = stream.read()) >= 0 && b != '\n'; ) {
                if (length == line.length) {
                    throw new BackupException(EXIT_USAGE, "the password is longer than "
                            + MAX_PASSWORD_BYTES + " bytes");
                }
                line[length++] = (byte) b;
            }
        }
        if (length > 0 && line[length - 1] == '\r') {
            length--;
        }
        try {
            return StandardCharsets.UTF_8.newDecoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .decode(ByteBuffer.wrap(line, 0, length)).toString();
        } catch (CharacterCodingException e) {
            throw new BackupException(EXIT_USAGE, "the password is not UTF-8 text");
        } finally {
            Arrays.fill(line, (byte) 0);
        }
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
