// Writes .cfg files the way the app does: an ObjectOutputStream of a
// HashMap<Integer, Object>. Run by the tests with the output folder.
import java.io.FileOutputStream;
import java.io.ObjectOutputStream;
import java.util.ArrayList;
import java.util.HashMap;

public class WriteCfg {
    static void write(String path, Object o) throws Exception {
        try (ObjectOutputStream out = new ObjectOutputStream(new FileOutputStream(path))) {
            out.writeObject(o);
        }
    }

    public static void main(String[] args) throws Exception {
        // "system PATH UIN" and "compat PATH ID..." write one file each.
        if (args[0].equals("system")) {
            HashMap<Integer, Object> m = new HashMap<>();
            m.put(1, Integer.valueOf(Integer.parseInt(args[2])));
            m.put(2, Integer.valueOf(7)); // another number, no uin
            write(args[1], m);
            return;
        }
        if (args[0].equals("compat")) {
            HashMap<Integer, Object> m = new HashMap<>();
            for (int i = 2; i < args.length; i++) m.put(256 + i, args[i]); // the first at 258
            m.put(300, "名字 not an id");
            write(args[1], m);
            return;
        }
        String dir = args[0];

        HashMap<Integer, Object> system = new HashMap<>();
        system.put(1, Integer.valueOf(-1234567));
        system.put(2, Long.valueOf(-9000000000L));
        system.put(3, Boolean.TRUE);
        system.put(4, Integer.valueOf(-1234567)); // the same boxed object: a reference
        write(dir + "/systemInfo.cfg", system);

        HashMap<Integer, Object> compat = new HashMap<>();
        String imei = "860000000000001";
        compat.put(258, imei);
        compat.put(259, imei); // a reference to the string above
        compat.put(260, "微信 😀 テスト\u0000end");
        compat.put(261, null);
        compat.put(262, new int[] {1, -2, 3});
        compat.put(263, new String[] {"a", imei, null});
        StringBuilder big = new StringBuilder();
        for (int i = 0; i < 30000; i++) big.append("长");
        compat.put(264, big.toString()); // 90000 bytes: a long string
        ArrayList<Object> list = new ArrayList<>();
        list.add("x");
        list.add(Integer.valueOf(7));
        compat.put(265, list);
        HashMap<String, Object> inner = new HashMap<>();
        inner.put("k", 3.5d);
        compat.put(266, inner);
        write(dir + "/CompatibleInfo.cfg", compat);

        write(dir + "/list.cfg", list); // a serialized object that is no map
    }
}
