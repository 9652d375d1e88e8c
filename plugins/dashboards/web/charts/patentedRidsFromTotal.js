Highcharts.chart('container', {
    chart: { type: 'column', height: %1 },
    xAxis: { type: 'category' },
    yAxis: { title: { text: '% от общего количества РИД за год' }, allowDecimals: false },
    tooltip: { pointFormat: '{point.y} %' },
    legend: { enabled: false },
    series: [
        { name: 'Получено патентов', data: [%2] }
    ]
});
